<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>BoardBridge</name>
    <message>
        <source>the board did not answer the all-off image within %1 ms</source>
        <translation>la carte n&apos;a pas répondu à l&apos;image tout éteint en %1 ms</translation>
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
        <source>nobody known (cannot lock: %1)</source>
        <translation>personne de connu (verrouillage impossible : %1)</translation>
    </message>
    <message>
        <source>retained commands are ignored; publish commands without retain</source>
        <translation>les commandes retenues sont ignorées ; publiez les commandes sans retain</translation>
    </message>
    <message>
        <source>channels are numbered 0 to %1</source>
        <translation>les voies sont numérotées de 0 à %1</translation>
    </message>
    <message>
        <source>not a command topic</source>
        <translation>pas un sujet de commande</translation>
    </message>
    <message>
        <source>expected ON, OFF, TOGGLE, or nothing for the state</source>
        <translation>attendu ON, OFF, TOGGLE, ou rien pour l&apos;état</translation>
    </message>
    <message>
        <source>a self-test is running</source>
        <translation>un autotest est en cours</translation>
    </message>
    <message>
        <source>cannot write to the board: %1</source>
        <translation>écriture impossible sur la carte : %1</translation>
    </message>
    <message>
        <source>the board is not ready</source>
        <translation>la carte n&apos;est pas prête</translation>
    </message>
    <message>
        <source>%1: the self-test&apos;s result was not stored: %2</source>
        <translation>%1 : le résultat de l&apos;autotest n&apos;a pas été enregistré : %2</translation>
    </message>
</context>
<context>
    <name>MqttClient</name>
    <message>
        <source>cannot make an MQTT client: %1</source>
        <translation>impossible de créer un client MQTT : %1</translation>
    </message>
    <message>
        <source>cannot set up the MQTT client: %1</source>
        <translation>impossible de configurer le client MQTT : %1</translation>
    </message>
    <message>
        <source>no answer from %1:%2 within %3 s</source>
        <translation>pas de réponse de %1:%2 en %3 s</translation>
    </message>
    <message>
        <source>cannot connect to %1:%2: %3</source>
        <translation>connexion impossible à %1:%2 : %3</translation>
    </message>
    <message>
        <source>the MQTT client has no socket</source>
        <translation>le client MQTT n&apos;a pas de socket</translation>
    </message>
    <message>
        <source>connection to the broker lost: %1</source>
        <translation>connexion au broker perdue : %1</translation>
    </message>
    <message>
        <source>the broker refused the connection: %1</source>
        <translation>le broker a refusé la connexion : %1</translation>
    </message>
    <message>
        <source>connection to the broker lost</source>
        <translation>connexion au broker perdue</translation>
    </message>
</context>
<context>
    <name>ServiceConfig</name>
    <message>
        <source>%1: not an option</source>
        <translation>%1 : pas une option</translation>
    </message>
    <message>
        <source>--%1: a value is needed</source>
        <translation>--%1 : une valeur est nécessaire</translation>
    </message>
    <message>
        <source>%1: cannot read: %2</source>
        <translation>%1 : lecture impossible : %2</translation>
    </message>
    <message>
        <source>%1: not a &quot;key = value&quot; line</source>
        <translation>%1 : pas une ligne « clé = valeur »</translation>
    </message>
    <message>
        <source>%1: %2: unknown key</source>
        <translation>%1 : %2 : clé inconnue</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>%1: %2: %3</source>
        <translation>%1 : %2 : %3</translation>
    </message>
    <message>
        <source>not a whole number from %1 to %2: &quot;%3&quot;</source>
        <translation>pas un nombre entier de %1 à %2 : « %3 »</translation>
    </message>
    <message>
        <source>cannot read &quot;%1&quot;: %2</source>
        <translation>lecture impossible de « %1 » : %2</translation>
    </message>
    <message>
        <source>empty</source>
        <translation>vide</translation>
    </message>
    <message>
        <source>less than reconnect-min-ms</source>
        <translation>inférieur à reconnect-min-ms</translation>
    </message>
    <message>
        <source>cert-file and key-file go together</source>
        <translation>cert-file et key-file vont ensemble</translation>
    </message>
    <message>
        <source>a client certificate needs ca-file (TLS)</source>
        <translation>un certificat client demande ca-file (TLS)</translation>
    </message>
    <message>
        <source>full or short, not &quot;%1&quot;</source>
        <translation>full ou short, pas « %1 »</translation>
    </message>
    <message>
        <source>not a topic prefix: &quot;%1&quot;</source>
        <translation>pas un préfixe de sujet : « %1 »</translation>
    </message>
    <message>
        <source>not a board&apos;s topic name: &quot;%1&quot;</source>
        <translation>pas un nom de carte dans les sujets : « %1 »</translation>
    </message>
    <message>
        <source>a password needs a username</source>
        <translation>un mot de passe demande un username</translation>
    </message>
    <message>
        <source>broker host name or address (localhost)</source>
        <translation>nom ou adresse du broker (localhost)</translation>
    </message>
    <message>
        <source>broker port (1883)</source>
        <translation>port du broker (1883)</translation>
    </message>
    <message>
        <source>CA certificates to trust: connects with TLS</source>
        <translation>certificats d&apos;AC de confiance : connexion en TLS</translation>
    </message>
    <message>
        <source>client certificate (PEM), with key-file</source>
        <translation>certificat client (PEM), avec key-file</translation>
    </message>
    <message>
        <source>client private key (PEM), with cert-file</source>
        <translation>clé privée du client (PEM), avec cert-file</translation>
    </message>
    <message>
        <source>user name for the broker</source>
        <translation>nom d&apos;utilisateur pour le broker</translation>
    </message>
    <message>
        <source>file whose first line is the password</source>
        <translation>fichier dont la première ligne est le mot de passe</translation>
    </message>
    <message>
        <source>MQTT client id (trellaned-&lt;host name&gt;); each board&apos;s adds -&lt;board&gt;</source>
        <translation>identifiant de client MQTT (trellaned-&lt;nom d&apos;hôte&gt;) ; celui de chaque carte ajoute -&lt;carte&gt;</translation>
    </message>
    <message>
        <source>first topic level (trellane)</source>
        <translation>premier niveau des sujets (trellane)</translation>
    </message>
    <message>
        <source>the boards to serve, by topic name, separated by commas (all)</source>
        <translation>les cartes à servir, par nom dans les sujets, séparées par des virgules (toutes)</translation>
    </message>
    <message>
        <source>image/state published at most this often (50)</source>
        <translation>image/state publié au plus aussi souvent (50)</translation>
    </message>
    <message>
        <source>wait for a just-opened board&apos;s answer (1000)</source>
        <translation>attente de la réponse d&apos;une carte qui vient d&apos;être ouverte (1000)</translation>
    </message>
    <message>
        <source>MQTT keep-alive in seconds (30)</source>
        <translation>keep-alive MQTT en secondes (30)</translation>
    </message>
    <message>
        <source>first wait before connecting again (500)</source>
        <translation>première attente avant de se reconnecter (500)</translation>
    </message>
    <message>
        <source>longest wait before connecting again (30000)</source>
        <translation>plus longue attente avant de se reconnecter (30000)</translation>
    </message>
    <message>
        <source>self-test: wait for each step&apos;s answer (100)</source>
        <translation>autotest : attente de la réponse à chaque pas (100)</translation>
    </message>
    <message>
        <source>self-test: rounds of the sequence (1)</source>
        <translation>autotest : tours de la séquence (1)</translation>
    </message>
    <message>
        <source>self-test: full or short (full)</source>
        <translation>autotest : full ou short (full)</translation>
    </message>
    <message>
        <source>self-test: settle time, 0 derived from the board (0)</source>
        <translation>autotest : temps de stabilisation, 0 déduit de la carte (0)</translation>
    </message>
    <message>
        <source>record self-test results: an SQLite file or postgresql://user@host/db (none)</source>
        <translation>enregistre les résultats d&apos;autotest : un fichier SQLite ou postgresql://user@host/db (aucun)</translation>
    </message>
    <message>
        <source>how often a board another program holds is tried again (2000)</source>
        <translation>intervalle entre deux essais sur une carte qu&apos;un autre programme tient (2000)</translation>
    </message>
    <message>
        <source>HOST</source>
        <translation>HÔTE</translation>
    </message>
    <message>
        <source>PORT</source>
        <translation>PORT</translation>
    </message>
    <message>
        <source>FILE</source>
        <translation>FICHIER</translation>
    </message>
    <message>
        <source>NAME</source>
        <translation>NOM</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>TOPIC</source>
        <translation>SUJET</translation>
    </message>
    <message>
        <source>NAMES</source>
        <translation>NOMS</translation>
    </message>
    <message>
        <source>MS</source>
        <translation>MS</translation>
    </message>
    <message>
        <source>SECONDS</source>
        <translation>SECONDES</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>SEQUENCE</source>
        <translation>SÉQUENCE</translation>
    </message>
    <message>
        <source>STORE</source>
        <translation>BASE</translation>
    </message>
    <message>
        <source>settings file (%1)</source>
        <translation>fichier de réglages (%1)</translation>
    </message>
    <message>
        <source>show this help</source>
        <translation>affiche cette aide</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>affiche la version</translation>
    </message>
    <message>
        <source>Usage: trellaned [--config FILE] [--KEY VALUE]...
Serves the boards of this machine on MQTT.

Options:
</source>
        <translation>Usage : trellaned [--config FICHIER] [--CLÉ VALEUR]...
Sert les cartes de cette machine sur MQTT.

Options :
</translation>
    </message>
    <message>
        <source>
Each option but --config is also a key of the settings file (&quot;port = 8883&quot;); the command line wins. &apos;man 8 trellaned&apos; describes the topics.
</source>
        <translation>
Chaque option sauf --config est aussi une clé du fichier de réglages (« port = 8883 ») ; la ligne de commande l&apos;emporte. « man 8 trellaned » décrit les sujets.
</translation>
    </message>
    <message>
        <source>--%1: unknown option (&apos;trellaned --help&apos; lists them)</source>
        <translation>--%1 : option inconnue (« trellaned --help » les liste)</translation>
    </message>
    <message>
        <source>%1: longer than %2 bytes</source>
        <translation>%1 : ligne plus longue que %2 octets</translation>
    </message>
</context>
<context>
    <name>ServiceMessages</name>
    <message>
        <source>longer than %1 bytes</source>
        <translation>plus long que %1 octets</translation>
    </message>
    <message>
        <source>not JSON: %1</source>
        <translation>pas du JSON : %1</translation>
    </message>
    <message>
        <source>not a JSON object</source>
        <translation>pas un objet JSON</translation>
    </message>
    <message>
        <source>expected {&quot;on&quot;:[channels]} or {&quot;hex&quot;:&quot;128 hex digits&quot;}</source>
        <translation>attendu {&quot;on&quot;:[voies]} ou {&quot;hex&quot;:&quot;128 chiffres hexadécimaux&quot;}</translation>
    </message>
    <message>
        <source>&quot;hex&quot; is not a string of 128 hex digits</source>
        <translation>« hex » n&apos;est pas une chaîne de 128 chiffres hexadécimaux</translation>
    </message>
    <message>
        <source>&quot;on&quot; is not an array of channels</source>
        <translation>« on » n&apos;est pas un tableau de voies</translation>
    </message>
    <message>
        <source>&quot;on&quot; holds something that is not a channel from 0 to %1</source>
        <translation>« on » contient autre chose qu&apos;une voie de 0 à %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a whole number from %2 to %3</source>
        <translation>« %1 » n&apos;est pas un nombre entier de %2 à %3</translation>
    </message>
    <message>
        <source>&quot;sequence&quot; is neither &quot;full&quot; nor &quot;short&quot;</source>
        <translation>« sequence » n&apos;est ni « full » ni « short »</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation>option inconnue « %1 »</translation>
    </message>
</context>
<context>
    <name>StationService</name>
    <message>
        <source>several boards have the serial number %1: they are named by their port</source>
        <translation>plusieurs cartes ont le numéro de série %1 : elles sont nommées par leur port</translation>
    </message>
    <message>
        <source>%1: board in use by %2</source>
        <translation>%1 : carte utilisée par %2</translation>
    </message>
    <message>
        <source>cannot open the board %1 (%2): %3</source>
        <translation>impossible d&apos;ouvrir la carte %1 (%2) : %3</translation>
    </message>
    <message>
        <source>connected to the broker %1:%2</source>
        <translation>connecté au broker %1:%2</translation>
    </message>
    <message>
        <source>%1: serving the board %2 (%3)</source>
        <translation>%1 : carte %2 servie (%3)</translation>
    </message>
    <message>
        <source>no board to serve: none is plugged in (USB IDs 1234:0001, &quot;veltrac&quot; in the product name) or can be opened; waiting for one</source>
        <translation>aucune carte à servir : aucune n&apos;est branchée (ID USB 1234:0001, « veltrac » dans le nom du produit) ou ne peut être ouverte ; en attente</translation>
    </message>
    <message>
        <source>%1 (named in boards) is not plugged in: it is served once it is</source>
        <translation>%1 (nommée dans boards) n&apos;est pas branchée : elle sera servie dès qu&apos;elle le sera</translation>
    </message>
    <message>
        <source>%1 is plugged in but not named in boards: not served</source>
        <translation>%1 est branchée mais n&apos;est pas nommée dans boards : non servie</translation>
    </message>
    <message>
        <source>board in use by %1</source>
        <translation>carte utilisée par %1</translation>
    </message>
    <message>
        <source>the board %1 is not plugged in</source>
        <translation>la carte %1 n&apos;est pas branchée</translation>
    </message>
    <message>
        <source>the board %1 is not named in boards: this station does not serve it</source>
        <translation>la carte %1 n&apos;est pas nommée dans boards : cette station ne la sert pas</translation>
    </message>
    <message>
        <source>no station serves a board named %1</source>
        <translation>aucune station ne sert de carte nommée %1</translation>
    </message>
</context>
</TS>
