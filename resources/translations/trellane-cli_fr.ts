<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>BoardOpener</name>
    <message>
        <source>no board found (USB IDs 1234:0001 with &quot;veltrac&quot; in the product name)
&apos;trellane-cli list&apos; shows the HID devices present.</source>
        <translation>aucune carte trouvée (identifiants USB 1234:0001 avec « veltrac » dans le nom du produit)
« trellane-cli list » montre les périphériques HID présents.</translation>
    </message>
    <message>
        <source>several boards are plugged in; choose one with --device:</source>
        <translation>plusieurs cartes sont branchées ; choisissez-en une avec --device :</translation>
    </message>
    <message>
        <source>no board matches --device %1
&apos;trellane-cli list --selectors&apos; shows the values that choose each board.</source>
        <translation>aucune carte ne correspond à --device %1
« trellane-cli list --selectors » montre les valeurs qui désignent chaque carte.</translation>
    </message>
    <message>
        <source>cannot open the board %1: permission denied
Install the udev rule 70-trellane.rules (resources/udev/70-trellane.rules in the sources; the package installs it):
  sudo cp 70-trellane.rules /etc/udev/rules.d/
  sudo udevadm control --reload &amp;&amp; sudo udevadm trigger
then unplug the board and plug it in again.</source>
        <translation>impossible d&apos;ouvrir la carte %1 : permission refusée
Installez la règle udev 70-trellane.rules (resources/udev/70-trellane.rules dans les sources ; le paquet l&apos;installe) :
  sudo cp 70-trellane.rules /etc/udev/rules.d/
  sudo udevadm control --reload &amp;&amp; sudo udevadm trigger
puis débranchez la carte et rebranchez-la.</translation>
    </message>
    <message>
        <source>cannot open the board %1: access denied
Another program holds it for itself: close that program, then unplug the board and plug it in again.</source>
        <translation>impossible d&apos;ouvrir la carte %1 : accès refusé
Un autre programme la tient pour lui seul : fermez ce programme, puis débranchez la carte et rebranchez-la.</translation>
    </message>
    <message>
        <source>cannot open the board %1: %2 (error %3)</source>
        <translation>impossible d&apos;ouvrir la carte %1 : %2 (erreur %3)</translation>
    </message>
    <message>
        <source>%1 is not a board (USB IDs 1234:0001 with &quot;veltrac&quot; in the product name)
&apos;trellane-cli list&apos; shows which devices are boards.</source>
        <translation>%1 n&apos;est pas une carte (identifiants USB 1234:0001 avec « veltrac » dans le nom du produit)
« trellane-cli list » montre quels périphériques sont des cartes.</translation>
    </message>
    <message>
        <source>board in use by %1</source>
        <translation>carte utilisée par %1</translation>
    </message>
    <message>
        <source>another program</source>
        <translation>un autre programme</translation>
    </message>
    <message>
        <source>cannot lock the board %1: %2 (error %3)</source>
        <translation>impossible de verrouiller la carte %1 : %2 (erreur %3)</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>introuvable</translation>
    </message>
    <message>
        <source>several boards match</source>
        <translation>plusieurs cartes correspondent</translation>
    </message>
    <message>
        <source>not a board</source>
        <translation>pas une carte</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>permission refusée</translation>
    </message>
    <message>
        <source>cannot open: error %1</source>
        <translation>ouverture impossible : erreur %1</translation>
    </message>
</context>
<context>
    <name>CliParser</name>
    <message>
        <source>no command given</source>
        <translation>aucune commande donnée</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>commande inconnue « %1 »</translation>
    </message>
    <message>
        <source>--device needs a path, serial:S or port:P</source>
        <translation>--device attend un chemin, serial:S ou port:P</translation>
    </message>
    <message>
        <source>--timeout-ms needs a whole number of milliseconds from 1 to %1, not &apos;%2&apos;</source>
        <translation>--timeout-ms attend un nombre entier de millisecondes de 1 à %1, pas « %2 »</translation>
    </message>
    <message>
        <source>%1 takes no arguments: &apos;%2&apos;</source>
        <translation>%1 ne prend pas d&apos;argument : « %2 »</translation>
    </message>
    <message>
        <source>choose one of --json and --csv</source>
        <translation>choisissez --json ou --csv, pas les deux</translation>
    </message>
    <message>
        <source>--duration needs a number of seconds above 0 and up to %1, not &apos;%2&apos;</source>
        <translation>--duration attend un nombre de secondes supérieur à 0 et jusqu&apos;à %1, pas « %2 »</translation>
    </message>
    <message>
        <source>--repeat needs a whole number from 1 to %1, not &apos;%2&apos;</source>
        <translation>--repeat attend un nombre entier de 1 à %1, pas « %2 »</translation>
    </message>
    <message>
        <source>%1 needs a file name</source>
        <translation>%1 attend un nom de fichier</translation>
    </message>
    <message>
        <source>--count needs a whole number from 1 to %1, not &apos;%2&apos;</source>
        <translation>--count attend un nombre entier de 1 à %1, pas « %2 »</translation>
    </message>
    <message>
        <source>set needs channels, --all, --none or --hex</source>
        <translation>set attend des voies, --all, --none ou --hex</translation>
    </message>
    <message>
        <source>set takes only one of: channels, --all, --none, --hex</source>
        <translation>set n&apos;accepte qu&apos;un seul de : voies, --all, --none, --hex</translation>
    </message>
    <message>
        <source>--hex needs exactly 128 hex digits (64 bytes), not &apos;%1&apos;</source>
        <translation>--hex attend exactement 128 chiffres hexadécimaux (64 octets), pas « %1 »</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a channel: give a number from 0 to 255, or a range such as 8-15</source>
        <translation>« %1 » n&apos;est pas une voie : donnez un nombre de 0 à 255, ou une plage comme 8-15</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>option inconnue « %1 »</translation>
    </message>
    <message>
        <source>the option &apos;%1&apos; needs a value</source>
        <translation>l&apos;option « %1 » attend une valeur</translation>
    </message>
    <message>
        <source>the option &apos;%1&apos; takes no value</source>
        <translation>l&apos;option « %1 » ne prend pas de valeur</translation>
    </message>
    <message>
        <source>--sequence needs short or full, not &apos;%1&apos;</source>
        <translation>--sequence attend short ou full, pas « %1 »</translation>
    </message>
    <message>
        <source>--settle-ms needs a whole number of milliseconds from 1 to the step timeout (%1), not &apos;%2&apos;</source>
        <translation>--settle-ms attend un nombre entier de millisecondes de 1 au délai par étape (%1), pas « %2 »</translation>
    </message>
    <message>
        <source>--store needs a file or a postgresql:// address</source>
        <translation>--store attend un fichier ou une adresse postgresql://</translation>
    </message>
    <message>
        <source>--note takes at most %1 characters</source>
        <translation>--note accepte au plus %1 caractères</translation>
    </message>
    <message>
        <source>choose one of --store and --no-store</source>
        <translation>choisissez entre --store et --no-store</translation>
    </message>
    <message>
        <source>--since needs a date such as 2026-12-01 or 2026-12-01T08:30:00 (UTC), not &apos;%1&apos;</source>
        <translation>--since attend une date comme 2026-12-01 ou 2026-12-01T08:30:00 (UTC), pas « %1 »</translation>
    </message>
    <message>
        <source>--verdict needs pass or fail, not &apos;%1&apos;</source>
        <translation>--verdict attend pass ou fail, pas « %1 »</translation>
    </message>
    <message>
        <source>--limit needs a whole number from 1 to %1, not &apos;%2&apos;</source>
        <translation>--limit attend un nombre entier de 1 à %1, pas « %2 »</translation>
    </message>
    <message>
        <source>--channel needs a channel from 0 to 255, not &apos;%1&apos;</source>
        <translation>--channel attend une voie de 0 à 255, pas « %1 »</translation>
    </message>
    <message>
        <source>choose one of --channel and --summary</source>
        <translation>choisissez entre --channel et --summary</translation>
    </message>
    <message>
        <source>%1 waits for no acknowledgment: --timeout-ms does not apply</source>
        <translation>%1 n&apos;attend aucun accusé de réception : --timeout-ms ne s&apos;applique pas</translation>
    </message>
    <message>
        <source>list shows every device: --device does not apply</source>
        <translation>list montre tous les périphériques : --device ne s&apos;applique pas</translation>
    </message>
    <message>
        <source>choose one of --json and --selectors</source>
        <translation>choisissez l&apos;un de --json et --selectors</translation>
    </message>
    <message>
        <source>%1 works on one board: give --device once</source>
        <translation>%1 agit sur une seule carte : donnez --device une seule fois</translation>
    </message>
    <message>
        <source>choose one of --all and --device</source>
        <translation>choisissez entre --all et --device</translation>
    </message>
    <message>
        <source>--output-dir needs a folder</source>
        <translation>--output-dir demande un dossier</translation>
    </message>
    <message>
        <source>--note-for needs SELECTOR=TEXT, such as serial:A1=lot 7, not &apos;%1&apos;</source>
        <translation>--note-for demande SÉLECTEUR=TEXTE, par exemple serial:A1=lot 7, et non « %1 »</translation>
    </message>
    <message>
        <source>--note-for takes at most %1 characters of note</source>
        <translation>--note-for accepte au plus %1 caractères de note</translation>
    </message>
    <message>
        <source>--note-for %1 is given twice</source>
        <translation>--note-for %1 est donné deux fois</translation>
    </message>
    <message>
        <source>&apos;%1&apos; was read as the value of an option: give the command first, then its options</source>
        <translation>« %1 » a été lu comme la valeur d&apos;une option : donnez d&apos;abord la commande, puis ses options</translation>
    </message>
</context>
<context>
    <name>CliWording</name>
    <message>
        <source>untested</source>
        <translation>non testée</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>stuck-low</source>
        <translation>bloquée à 0</translation>
    </message>
    <message>
        <source>stuck-high</source>
        <translation>bloquée à 1</translation>
    </message>
    <message>
        <source>coupled</source>
        <translation>couplée</translation>
    </message>
    <message>
        <source>no-ack</source>
        <translation>aucun accusé</translation>
    </message>
    <message>
        <source>coupled with %1</source>
        <translation>couplée à %1</translation>
    </message>
    <message>
        <source>pass</source>
        <translation>réussi</translation>
    </message>
    <message>
        <source>fail</source>
        <translation>échec</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>terminé</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>arrêté</translation>
    </message>
    <message>
        <source>unplugged</source>
        <translation>carte débranchée</translation>
    </message>
    <message>
        <source>write-failed</source>
        <translation>échec d&apos;écriture</translation>
    </message>
    <message>
        <source>.</source>
        <comment>the decimal separator</comment>
        <translation>,</translation>
    </message>
</context>
<context>
    <name>Command</name>
    <message>
        <source>the board was unplugged</source>
        <translation>la carte a été débranchée</translation>
    </message>
    <message>
        <source>cannot read from the board: %1 (error %2)</source>
        <translation>impossible de lire la carte : %1 (erreur %2)</translation>
    </message>
    <message>
        <source>cannot write to the board: %1 (error %2)</source>
        <translation>impossible d&apos;écrire sur la carte : %1 (erreur %2)</translation>
    </message>
</context>
<context>
    <name>GetCommand</name>
    <message>
        <source>no acknowledgment within %1 ms</source>
        <translation>aucun accusé de réception en %1 ms</translation>
    </message>
</context>
<context>
    <name>HelpText</name>
    <message>
        <source>&apos;trellane-cli COMMAND --help&apos; describes one command.
</source>
        <translation>« trellane-cli COMMANDE --help » décrit une commande.
</translation>
    </message>
    <message>
        <source>Usage: trellane-cli list [--json | --selectors]

Lists every HID device: path, VID:PID, version, serial number, product, physical port, and whether it is a board.

  --json       one JSON array of devices
  --selectors  the --device values of each board present, one a line
</source>
        <translation>Usage : trellane-cli list [--json | --selectors]

Liste tous les périphériques HID : chemin, VID:PID, version, numéro de série, produit, port physique, et s&apos;il s&apos;agit d&apos;une carte.

  --json       un tableau JSON des périphériques
  --selectors  les valeurs de --device de chaque carte présente, une par ligne
</translation>
    </message>
    <message>
        <source>Try &apos;%1&apos; for more information.</source>
        <translation>Essayez « %1 » pour plus d&apos;informations.</translation>
    </message>
    <message>
        <source>Usage: trellane-cli [--device SELECTOR] [--timeout-ms N] COMMAND [OPTIONS]

Drives the 256-channel USB HID interface board (IDs 1234:0001) from the command line.

Commands:
  list      list every HID device and whether it is a board
  set       send one image to the board and wait for its acknowledgment
  get       print the next acknowledgment
  watch     print every event of the board, one line each
  selftest  test every channel and print a summary
  latency   measure round trips from a command to its acknowledgment
  history   list the self-tests kept in the results store

</source>
        <translation>Usage : trellane-cli [--device SÉLECTEUR] [--timeout-ms N] COMMANDE [OPTIONS]

Pilote la carte d&apos;interface USB HID 256 voies (identifiants 1234:0001) en ligne de commande.

Commandes :
  list      liste tous les périphériques HID et dit lesquels sont des cartes
  set       envoie une image à la carte et attend son accusé de réception
  get       affiche le prochain accusé de réception
  watch     affiche chaque événement de la carte, un par ligne
  selftest  teste chaque voie et affiche un résumé
  latency   mesure les allers-retours d&apos;une commande à son accusé de réception
  history   liste les autotests gardés dans la base des résultats

</translation>
    </message>
    <message>
        <source>Usage: trellane-cli history [--device SELECTOR] [--since DATE] [--verdict pass|fail] [--limit N] [--channel N | --summary] [--json | --csv] [--store STORE]

Lists the self-tests kept in the results store, newest first: run number, start (UTC), board, result, faulty channels, median latency and note.

  --device SELECTOR  only this board&apos;s runs: serial:S, port:P or a path
  --since DATE       runs started from DATE on (2026-12-01 or 2026-12-01T08:30:00, UTC)
  --verdict V        only passed (pass) or failed (fail) runs
  --limit N          the N newest runs
  --channel N        channel N&apos;s status in each run, and since when it fails
  --summary          passes and failures per board
  --json             one JSON array
  --csv              CSV with a header line
  --store STORE      the store to read, as for selftest
</source>
        <translation>Usage : trellane-cli history [--device SÉLECTEUR] [--since DATE] [--verdict pass|fail] [--limit N] [--channel N | --summary] [--json | --csv] [--store BASE]

Liste les autotests gardés dans la base des résultats, du plus récent au plus ancien : numéro d&apos;exécution, début (UTC), carte, résultat, voies en défaut, latence médiane et note.

  --device SÉLECTEUR  seulement les exécutions de cette carte : serial:S, port:P ou un chemin
  --since DATE        les exécutions commencées à partir de DATE (2026-12-01 ou 2026-12-01T08:30:00, UTC)
  --verdict V         seulement les exécutions réussies (pass) ou échouées (fail)
  --limit N           les N exécutions les plus récentes
  --channel N         l&apos;état de la voie N à chaque exécution, et depuis quand elle est en défaut
  --summary           réussites et échecs par carte
  --json              un tableau JSON
  --csv               CSV avec une ligne d&apos;en-tête
  --store BASE        la base à lire, comme pour selftest
</translation>
    </message>
    <message>
        <source>Options:
</source>
        <translation>Options :
</translation>
    </message>
    <message>
        <source>  --device SELECTOR  the board to use: a hidraw path, serial:S or port:P (needed when several boards are plugged in; see list --selectors)
</source>
        <translation>  --device SÉLECTEUR  la carte à utiliser : un chemin hidraw, serial:S ou port:P (nécessaire quand plusieurs cartes sont branchées ; voir list --selectors)
</translation>
    </message>
    <message>
        <source>  --timeout-ms N     how long to wait for each acknowledgment (default 100)
</source>
        <translation>  --timeout-ms N      durée d&apos;attente de chaque accusé de réception (100 par défaut)
</translation>
    </message>
    <message>
        <source>  -h, --help         show this help
</source>
        <translation>  -h, --help          affiche cette aide
</translation>
    </message>
    <message>
        <source>  --version          show the version
</source>
        <translation>  --version           affiche la version
</translation>
    </message>
    <message>
        <source>Usage: trellane-cli set [--device SELECTOR] [--timeout-ms N] (CHANNEL... | --all | --none | --hex HEX)

Sends exactly that image as one report, then waits for the acknowledgment that matches it. Exit status 1 when none comes in time.

  CHANNEL    channels to switch on, 0 to 255, or ranges such as 8-15; every other channel is off
  --all      every channel on
  --none     every channel off
  --hex HEX  the 64 bytes as 128 hex digits, byte 0 first

Channel n is bit n mod 8 of byte n div 8.
</source>
        <translation>Usage : trellane-cli set [--device SÉLECTEUR] [--timeout-ms N] (VOIE... | --all | --none | --hex HEX)

Envoie exactement cette image en un seul rapport, puis attend l&apos;accusé de réception qui lui correspond. Code de sortie 1 s&apos;il n&apos;arrive pas à temps.

  VOIE       voies à activer, de 0 à 255, ou plages comme 8-15 ; toutes les autres voies sont éteintes
  --all      toutes les voies activées
  --none     toutes les voies éteintes
  --hex HEX  les 64 octets en 128 chiffres hexadécimaux, octet 0 en premier

La voie n est le bit n mod 8 de l&apos;octet n div 8.
</translation>
    </message>
    <message>
        <source>Usage: trellane-cli get [--device SELECTOR] [--timeout-ms N] [--json]

Waits up to --timeout-ms for the next acknowledgment and prints the channels that are on, then its hex. Exit status 1 when none comes in time.

  --json  one JSON object: channels, hex, timeUs
</source>
        <translation>Usage : trellane-cli get [--device SÉLECTEUR] [--timeout-ms N] [--json]

Attend jusqu&apos;à --timeout-ms le prochain accusé de réception et affiche les voies actives, puis son hexadécimal. Code de sortie 1 s&apos;il n&apos;arrive pas à temps.

  --json  un objet JSON : channels, hex, timeUs
</translation>
    </message>
    <message>
        <source>Usage: trellane-cli watch [--device SELECTOR] [--json | --csv] [--duration S]

Prints one line per event until Ctrl-C or the end of the duration: monotonic time in microseconds, kind (out, in, plug, unplug, error), the 64 bytes in hex, and the channels that changed.

  --json        one JSON object per line
  --csv         CSV with the header time_us,kind,hex,changed
  --duration S  stop after S seconds
</source>
        <translation>Usage : trellane-cli watch [--device SÉLECTEUR] [--json | --csv] [--duration S]

Affiche une ligne par événement jusqu&apos;à Ctrl-C ou la fin de la durée : temps monotone en microsecondes, type (out, in, plug, unplug, error), les 64 octets en hexadécimal, et les voies qui ont changé.

  --json        un objet JSON par ligne
  --csv         CSV avec l&apos;en-tête time_us,kind,hex,changed
  --duration S  s&apos;arrête après S secondes
</translation>
    </message>
    <message>
        <source>Usage: trellane-cli latency [--device SELECTOR] [--timeout-ms N] [--count N] [--json]

Sends N alternating images (default 100), each once the previous one was acknowledged, and prints min, median, p99 and max of the round trips with a histogram. Exit status 1 when an acknowledgment does not come in time.

  --count N  the number of round trips
  --json     one JSON object: samples, lost, minMs, medianMs, p99Ms, maxMs
</source>
        <translation>Usage : trellane-cli latency [--device SÉLECTEUR] [--timeout-ms N] [--count N] [--json]

Envoie N images alternées (100 par défaut), chacune une fois la précédente acquittée, et affiche le min, la médiane, le p99 et le max des allers-retours avec un histogramme. Code de sortie 1 si un accusé de réception n&apos;arrive pas à temps.

  --count N  le nombre d&apos;allers-retours
  --json     un objet JSON : samples, lost, minMs, medianMs, p99Ms, maxMs
</translation>
    </message>
    <message>
        <source>Exit status:
  0    success (selftest: every channel is ok; watch: ended by its duration or Ctrl-C)
  1    the board answered wrongly: a channel failed, or an acknowledgment did not match or did not come in time
  2    usage error, or a report file that cannot be written
  3    no board, several boards without --device, the board cannot be opened or was unplugged, or another program holds it (set, selftest, latency); for history, the store cannot be read; for selftest on several boards, one of them could not be tested (this outranks 1)
  130  interrupted by Ctrl-C (143: SIGTERM); selftest gives the board its image back first, and latency prints what it measured
</source>
        <translation>Code de sortie :
  0    succès (selftest : toutes les voies sont ok ; watch : terminé par sa durée ou Ctrl-C)
  1    la carte a mal répondu : une voie en défaut, ou un accusé de réception différent ou arrivé trop tard
  2    erreur d&apos;utilisation, ou un fichier de rapport qui ne peut pas être écrit
  3    aucune carte, plusieurs cartes sans --device, la carte ne peut pas être ouverte ou a été débranchée, ou un autre programme la tient (set, selftest, latency) ; pour history, la base ne peut pas être lue ; pour selftest sur plusieurs cartes, l&apos;une d&apos;elles n&apos;a pas pu être testée (ce code l&apos;emporte sur 1)
  130  interrompu par Ctrl-C (143 : SIGTERM) ; selftest rend d&apos;abord son image à la carte, et latency affiche ce qu&apos;il a mesuré
</translation>
    </message>
    <message>
        <source>Usage: trellane-cli selftest [--device SELECTOR... | --all] [--timeout-ms N] [--sequence full|short] [--settle-ms N] [--repeat N] [--json FILE] [--junit FILE] [--csv FILE] [--output-dir DIR] [--keep] [--note TEXT] [--note-for SELECTOR=TEXT...] [--store STORE | --no-store]

Tests every channel and prints a summary. The full sequence sends all off, walking one, walking zero, all on and the checkerboards 0x55 and 0xAA (516 steps); the short one gives each channel its number as a code and sends all off, the 8 code bits, their complements and all on (18 steps), then walking steps over the channels a coupled one may follow. Both give the same diagnosis for stuck channels and OR or AND couplings; a step left unanswered makes the short sequence start over with the full one. Afterwards every channel is switched off again.

A step ends on an answer equal to its image, on a wrong answer once no further report came for the settle time, or at --timeout-ms. A board whose contacts settle slowly needs a settle time above their settling time.

  --sequence S   full (default) or short
  --settle-ms N  how long a wrong answer must stay unchanged (default: three times the median answer time, at least 0.05 ms)
  --repeat N     run the whole sequence N times
  --json FILE    write the JSON report
  --junit FILE   write a JUnit XML report, one test case per channel
  --csv FILE     write channel,status,coupled_with
  --keep         leave the board as the test left it
  --note TEXT    kept with the run in the store: a lot or work-order number
  --store STORE  record into STORE: a file, or postgresql://user@host:port/db (default: store= in ~/.config/trellane/trellane.conf, else ~/.local/share/trellane/results.sqlite)
  --no-store     do not record the run

A FILE of - writes to the standard output. Every run is recorded in the results store, however it ends; a store that cannot be written is reported on the error stream and in the JSON report (recorded, recordError), and changes neither the reports nor the exit status.

Several boards at once, side by side: --all, or --device given several times.
  --all          test every board present
  --note-for SELECTOR=TEXT  this board&apos;s note instead of --note
  --output-dir DIR  also one JSON report per board in DIR, named after its serial number (else its port), as trellaned&apos;s topics

Each board is recorded with its own note. Its summary is printed as it ends, each line led by its name, and a table of every board closes the run. --json writes an array of one object per board, --junit one testsuite per board, --csv a first column board. Exit status 3 when a board could not be tested (not found, held by another program, unplugged before its test ended; each is named), else 1 when one failed, else 0.
</source>
        <translation>Usage : trellane-cli selftest [--device SÉLECTEUR... | --all] [--timeout-ms N] [--sequence full|short] [--settle-ms N] [--repeat N] [--json FICHIER] [--junit FICHIER] [--csv FICHIER] [--output-dir DOSSIER] [--keep] [--note TEXTE] [--note-for SÉLECTEUR=TEXTE...] [--store BASE | --no-store]

Teste chaque voie et affiche un résumé. La séquence complète envoie tout éteint, un bit qui avance, un zéro qui avance, tout allumé et les damiers 0x55 et 0xAA (516 étapes) ; la courte donne à chaque voie son numéro pour code et envoie tout éteint, les 8 bits du code, leurs compléments et tout allumé (18 étapes), puis des étapes à une voie sur les voies qu&apos;une voie couplée peut suivre. Les deux donnent le même diagnostic pour les voies bloquées et les couplages OU et ET ; une étape restée sans réponse fait reprendre la séquence courte par la complète. Ensuite toutes les voies sont éteintes.

Une étape se termine sur une réponse égale à son image, sur une réponse fausse dès qu&apos;aucun autre rapport n&apos;est venu pendant le temps de stabilisation, ou à --timeout-ms. Une carte dont les contacts se stabilisent lentement demande un temps de stabilisation supérieur à celui de ses contacts.

  --sequence S     full (par défaut) ou short
  --settle-ms N    combien de temps une réponse fausse doit rester inchangée (par défaut : trois fois la médiane des temps de réponse, au moins 0,05 ms)
  --repeat N       répète la séquence entière N fois
  --json FICHIER   écrit le rapport JSON
  --junit FICHIER  écrit un rapport JUnit XML, un cas de test par voie
  --csv FICHIER    écrit channel,status,coupled_with
  --keep           laisse la carte dans l&apos;état où le test l&apos;a mise
  --note TEXTE     gardé avec l&apos;exécution dans la base : un numéro de lot ou d&apos;ordre de fabrication
  --store BASE     enregistre dans BASE : un fichier, ou postgresql://utilisateur@hôte:port/base (par défaut : store= de ~/.config/trellane/trellane.conf, sinon ~/.local/share/trellane/results.sqlite)
  --no-store       n&apos;enregistre pas l&apos;exécution

Un FICHIER - écrit sur la sortie standard. Chaque exécution est enregistrée dans la base des résultats, quelle que soit sa fin ; une base où l&apos;on ne peut écrire est signalée sur la sortie d&apos;erreur et dans le rapport JSON (recorded, recordError), et ne change ni les rapports ni le code de sortie.

Plusieurs cartes à la fois, côte à côte : --all, ou --device donné plusieurs fois.
  --all            teste toutes les cartes présentes
  --note-for SÉLECTEUR=TEXTE  la note de cette carte, à la place de --note
  --output-dir DOSSIER  en plus, un rapport JSON par carte dans DOSSIER, nommé d&apos;après son numéro de série (sinon son port), comme les sujets de trellaned

Chaque carte est enregistrée avec sa propre note. Son résumé est affiché dès qu&apos;elle a fini, chaque ligne précédée de son nom, et un tableau de toutes les cartes clôt l&apos;exécution. --json écrit un tableau d&apos;un objet par carte, --junit une testsuite par carte, --csv une première colonne board. Code de sortie 3 quand une carte n&apos;a pas pu être testée (introuvable, tenue par un autre programme, débranchée avant la fin de son test ; chacune est nommée), sinon 1 quand l&apos;une a échoué, sinon 0.
</translation>
    </message>
</context>
<context>
    <name>HistoryCommand</name>
    <message>
        <source>no run stored</source>
        <translation>aucune exécution enregistrée</translation>
    </message>
    <message>
        <source>RUN</source>
        <translation>EXÉC.</translation>
    </message>
    <message>
        <source>STARTED (UTC)</source>
        <translation>DÉBUT (UTC)</translation>
    </message>
    <message>
        <source>BOARD</source>
        <translation>CARTE</translation>
    </message>
    <message>
        <source>RESULT</source>
        <translation>RÉSULTAT</translation>
    </message>
    <message>
        <source>FAULTY</source>
        <translation>EN DÉFAUT</translation>
    </message>
    <message>
        <source>MEDIAN MS</source>
        <translation>MÉDIANE MS</translation>
    </message>
    <message>
        <source>NOTE</source>
        <translation>NOTE</translation>
    </message>
    <message>
        <source>CHANNEL %1</source>
        <translation>VOIE %1</translation>
    </message>
    <message>
        <source>%1: channel %2 failing since %3 UTC (run %4)</source>
        <translation>%1 : voie %2 en défaut depuis le %3 UTC (exécution %4)</translation>
    </message>
    <message>
        <source>PRODUCT</source>
        <translation>PRODUIT</translation>
    </message>
    <message>
        <source>PASSED</source>
        <translation>RÉUSSIES</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>ÉCHOUÉES</translation>
    </message>
    <message>
        <source>LAST RUN (UTC)</source>
        <translation>DERNIÈRE (UTC)</translation>
    </message>
    <message>
        <source>no results store at %1</source>
        <translation>aucune base de résultats à %1</translation>
    </message>
    <message>
        <source>no stored run matches %1</source>
        <translation>aucune exécution enregistrée ne correspond à %1</translation>
    </message>
    <message>
        <source>no stored run of the board %1 matches %2</source>
        <translation>aucune exécution enregistrée de la carte %1 ne correspond à %2</translation>
    </message>
    <message>
        <source>no run of the board %1 is stored</source>
        <translation>aucune exécution de la carte %1 n&apos;est enregistrée</translation>
    </message>
</context>
<context>
    <name>LatencyCommand</name>
    <message>
        <source>round trip %1/%2</source>
        <translation>aller-retour %1/%2</translation>
    </message>
    <message>
        <source>%1 round trips, %2 lost (timeout %3 ms)</source>
        <translation>%1 allers-retours, %2 perdus (délai %3 ms)</translation>
    </message>
    <message>
        <source>min %1 ms  median %2 ms  p99 %3 ms  max %4 ms</source>
        <translation>min %1 ms  médiane %2 ms  p99 %3 ms  max %4 ms</translation>
    </message>
    <message numerus="yes">
        <source>%n acknowledgment(s) did not come within the timeout</source>
        <translation>
            <numerusform>%n accusé de réception n&apos;est pas arrivé dans le délai</numerusform>
            <numerusform>%n accusés de réception ne sont pas arrivés dans le délai</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ListCommand</name>
    <message>
        <source>no HID device found</source>
        <translation>aucun périphérique HID trouvé</translation>
    </message>
    <message>
        <source>PATH</source>
        <translation>CHEMIN</translation>
    </message>
    <message>
        <source>VID:PID</source>
        <translation>VID:PID</translation>
    </message>
    <message>
        <source>VERSION</source>
        <translation>VERSION</translation>
    </message>
    <message>
        <source>SERIAL</source>
        <translation>SÉRIE</translation>
    </message>
    <message>
        <source>PRODUCT</source>
        <translation>PRODUIT</translation>
    </message>
    <message>
        <source>PORT</source>
        <translation>PORT</translation>
    </message>
    <message>
        <source>BOARD</source>
        <translation>CARTE</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>oui</translation>
    </message>
    <message>
        <source>no</source>
        <translation>non</translation>
    </message>
</context>
<context>
    <name>ParallelSelfTestCommand</name>
    <message>
        <source>--device %1 and --device %2 choose the same board</source>
        <translation>--device %1 et --device %2 choisissent la même carte</translation>
    </message>
    <message>
        <source>--note-for %1 chooses no board tested</source>
        <translation>--note-for %1 ne choisit aucune des cartes testées</translation>
    </message>
    <message>
        <source>cannot lock: error %1</source>
        <translation>verrouillage impossible : erreur %1</translation>
    </message>
    <message>
        <source>%1 step %2/%3</source>
        <translation>%1 étape %2/%3</translation>
    </message>
    <message>
        <source>the run was not recorded: %1</source>
        <translation>l&apos;exécution n&apos;a pas été enregistrée : %1</translation>
    </message>
    <message>
        <source>BOARD</source>
        <translation>CARTE</translation>
    </message>
    <message>
        <source>VERDICT</source>
        <translation>VERDICT</translation>
    </message>
    <message>
        <source>FAULTY CHANNELS</source>
        <translation>VOIES EN DÉFAUT</translation>
    </message>
    <message>
        <source>TIME</source>
        <translation>DURÉE</translation>
    </message>
    <message>
        <source>REASON</source>
        <translation>MOTIF</translation>
    </message>
    <message>
        <source>not tested</source>
        <translation>non testée</translation>
    </message>
    <message>
        <source>,… (%1 in all)</source>
        <translation>,… (%1 en tout)</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
</context>
<context>
    <name>ReportFiles</name>
    <message>
        <source>cannot write the report %1: %2</source>
        <translation>impossible d&apos;écrire le rapport %1 : %2</translation>
    </message>
    <message>
        <source>only one report can go to the standard output (-)</source>
        <translation>un seul rapport peut aller sur la sortie standard (-)</translation>
    </message>
    <message>
        <source>cannot create the folder %1</source>
        <translation>impossible de créer le dossier %1</translation>
    </message>
    <message>
        <source>cannot write in the folder %1</source>
        <translation>impossible d&apos;écrire dans le dossier %1</translation>
    </message>
</context>
<context>
    <name>SelfTestCommand</name>
    <message>
        <source>step %1/%2</source>
        <translation>étape %1/%2</translation>
    </message>
    <message>
        <source>the self-test was stopped before it completed</source>
        <translation>l&apos;autotest a été arrêté avant la fin</translation>
    </message>
    <message>
        <source>the board was unplugged during the self-test</source>
        <translation>la carte a été débranchée pendant l&apos;autotest</translation>
    </message>
    <message>
        <source>cannot write to the board: %1 (error %2)</source>
        <translation>impossible d&apos;écrire sur la carte : %1 (erreur %2)</translation>
    </message>
    <message>
        <source>%1/%2 channels OK</source>
        <translation>%1/%2 voies OK</translation>
    </message>
    <message>
        <source>channel %1: %2</source>
        <translation>voie %1 : %2</translation>
    </message>
    <message>
        <source>(follows %1)</source>
        <translation>(suit %1)</translation>
    </message>
    <message>
        <source>latency: min %1 ms  median %2 ms  p99 %3 ms  max %4 ms</source>
        <translation>latence : min %1 ms  médiane %2 ms  p99 %3 ms  max %4 ms</translation>
    </message>
    <message>
        <source>the run was not recorded: %1</source>
        <translation>l&apos;exécution n&apos;a pas été enregistrée : %1</translation>
    </message>
    <message>
        <source>--note-for %1 chooses no board tested</source>
        <translation>--note-for %1 ne choisit aucune des cartes testées</translation>
    </message>
</context>
<context>
    <name>SetCommand</name>
    <message>
        <source>no matching acknowledgment within %1 ms</source>
        <translation>aucun accusé de réception correspondant en %1 ms</translation>
    </message>
    <message>
        <source>sent:             %1</source>
        <translation>envoyé :              %1</translation>
    </message>
    <message>
        <source>last acknowledged: %1</source>
        <translation>dernier accusé reçu : %1</translation>
    </message>
    <message>
        <source>the board sent nothing</source>
        <translation>la carte n&apos;a rien envoyé</translation>
    </message>
</context>
</TS>
