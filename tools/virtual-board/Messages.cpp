// SPDX-License-Identifier: MIT
#include "Messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace virtualboard {

namespace {

constexpr std::string_view englishHelp = R"(Usage: trellane-virtual-board [OPTION]...
Makes a virtual Trellane interface board in the kernel through /dev/uhid: a USB HID
device with one 64-byte input report and one 64-byte output report, without report IDs.
By default it answers each output report with an input report of the same 64 bytes.

  -n, --name TEXT          product string (default "Veltrac USB 256")
      --vendor HEX         vendor ID (default 1234)
      --product HEX        product ID (default 0001)
      --version HEX        release number (default 0100)
      --serial TEXT        serial number (default none)
      --no-echo            do not answer output reports

Faults, applied to each acknowledgment (channel n is bit n mod 8 of byte n div 8):
      --stuck-low LIST     these channels always acknowledge 0; LIST holds channels
                           0 to 255 and ranges, for example 3,17,40-47 (may be repeated)
      --stuck-high LIST    these channels always acknowledge 1
      --couple A:B         channel B acknowledges B's command OR A's command
                           (may be repeated)
      --ack-delay-ms N     send each acknowledgment N milliseconds late (0 to 60000)
      --ack-stages MS      send each acknowledgment in two reports: first the previous
                           acknowledgment, then MS milliseconds later the new one (0 to
                           60000), as slow relay contacts or input scans do
      --drop-acks PERCENT  lose this share of acknowledgments (0 to 100), chosen by a
                           generator seeded with --seed: the same seed loses the same ones
      --seed N             seed for --drop-acks (default 1)

Scenarios:
  -s, --send HEX           input report to send 50 ms after a reader opens the board
                           (up to 64 bytes, padded with zeros; may be repeated)
      --flood RATE         50 ms after a reader first opens the board, send numbered
                           input reports, RATE per second (0: as fast as possible); bytes
                           0-3 and 32-35 hold the number (little-endian), the others its
                           low byte; after a 200 ms pause, the last report is 64 bytes of a5,
                           sent three times, a second apart
      --flood-count N      end the flood after N reports
      --flood-time SECONDS end the flood after SECONDS
      --unplug-after MS    unplug the board MS milliseconds after plugging it in
      --replug-after MS    plug it in again MS milliseconds after unplugging it
      --cycles N           unplug and plug in again N times (default 1)

USB (instead of uhid):
      --usb                be a USB HID gadget made through configfs and bound to the first
                           free USB device controller (dummy_hcd's in a test machine); the
                           host sees it through usbhid. Nothing tells a USB device that a
                           reader opened it: --send and --flood start once it is plugged in,
                           and "open" and "close" are never printed
      --usb-speed SPEED    full or high (default high)
      --usb-interval N     the interrupt endpoints' bInterval: milliseconds at full speed
                           (1 to 255), 2^(N-1) x 125 us at high speed (1 to 16); needs a
                           kernel whose HID gadget has the setting (newer than 6.1)

  -p, --print              print what the board receives, one line each, flushed:
                           "out <hex payload>", "open", "close", "plugged", "unplugged"
  -d, --duration SECONDS   stop after SECONDS (default: run until interrupted)
  -h, --help               show this help and exit

SIGINT or SIGTERM unplug the board and stop it; SIGUSR1 unplugs it or plugs it in again.
Needs read and write access to /dev/uhid (root, or a rule granting it) and the uhid module;
with --usb, root, configfs and the libcomposite, usb_f_hid and a controller's modules.
Exit status: 0 on success, 1 on a run-time error, 2 on a usage error.
)";

constexpr std::string_view frenchHelp = R"(Usage : trellane-virtual-board [OPTION]...
Crée une carte d'interface Trellane virtuelle dans le noyau par /dev/uhid : un
périphérique HID USB avec un rapport d'entrée et un rapport de sortie de 64 octets,
sans identifiant de rapport. Par défaut, elle répond à chaque rapport de sortie par un
rapport d'entrée des mêmes 64 octets.

  -n, --name TEXTE         chaîne produit (par défaut « Veltrac USB 256 »)
      --vendor HEX         identifiant fabricant (par défaut 1234)
      --product HEX        identifiant produit (par défaut 0001)
      --version HEX        numéro de version (par défaut 0100)
      --serial TEXTE       numéro de série (par défaut aucun)
      --no-echo            ne pas répondre aux rapports de sortie

Défauts, appliqués à chaque acquittement (la voie n est le bit n mod 8 de l'octet n div 8) :
      --stuck-low LISTE    ces voies acquittent toujours 0 ; LISTE contient des voies de
                           0 à 255 et des plages, par exemple 3,17,40-47 (répétable)
      --stuck-high LISTE   ces voies acquittent toujours 1
      --couple A:B         la voie B acquitte la commande de B OU celle de A (répétable)
      --ack-delay-ms N     envoyer chaque acquittement avec N millisecondes de retard
                           (0 à 60000)
      --ack-stages MS      envoyer chaque acquittement en deux rapports : d'abord
                           l'acquittement précédent, puis MS millisecondes plus tard le
                           nouveau (0 à 60000), comme des contacts de relais ou une
                           scrutation d'entrées lents
      --drop-acks POURCENT perdre cette part des acquittements (0 à 100), choisis par un
                           générateur initialisé par --seed : la même graine perd les mêmes
      --seed N             graine de --drop-acks (par défaut 1)

Scénarios :
  -s, --send HEX           rapport d'entrée à envoyer 50 ms après chaque ouverture de la
                           carte par un lecteur (64 octets au plus, complétés par des
                           zéros ; répétable)
      --flood RATE         50 ms après la première ouverture par un lecteur, envoyer des
                           rapports numérotés, RATE par seconde (0 : au plus vite) ; les
                           octets 0 à 3 et 32 à 35 portent le numéro (petit-boutiste), les
                           autres son octet de poids faible ; après une pause de 200 ms, le
                           dernier rapport est fait de 64 octets a5
      --flood-count N      finir l'envoi en rafale après N rapports
      --flood-time SECONDES  finir l'envoi en rafale après SECONDES
      --unplug-after MS    débrancher la carte MS millisecondes après l'avoir branchée
      --replug-after MS    la rebrancher MS millisecondes après l'avoir débranchée
      --cycles N           débrancher et rebrancher N fois (par défaut 1)

USB (au lieu d'uhid) :
      --usb                être un gadget HID USB créé par configfs et lié au premier
                           contrôleur de périphérique USB libre (celui de dummy_hcd dans une
                           machine de test) ; l'hôte la voit par usbhid. Rien n'apprend à un
                           périphérique USB qu'un lecteur l'a ouvert : --send et --flood
                           partent dès le branchement, « open » et « close » ne sont jamais
                           affichés
      --usb-speed VITESSE  full ou high (par défaut high)
      --usb-interval N     le bInterval des terminaisons d'interruption : millisecondes à
                           pleine vitesse (1 à 255), 2^(N-1) x 125 µs à haute vitesse (1 à 16) ;
                           demande un noyau dont le gadget HID le permet (plus récent que 6.1)

  -p, --print              afficher ce que la carte reçoit, une ligne par élément :
                           « out <charge utile hex> », « open », « close », « plugged »,
                           « unplugged »
  -d, --duration SECONDES  s'arrêter après SECONDES (par défaut : jusqu'à interruption)
  -h, --help               afficher cette aide et quitter

SIGINT ou SIGTERM débranchent la carte et l'arrêtent ; SIGUSR1 la débranche ou la rebranche.
Il faut l'accès en lecture et écriture à /dev/uhid (root, ou une règle qui l'accorde) et
le module uhid ; avec --usb, root, configfs et les modules libcomposite, usb_f_hid et
ceux d'un contrôleur.
Code de sortie : 0 en cas de succès, 1 sur une erreur d'exécution, 2 sur une erreur d'usage.
)";

bool startsWithFrench(const char* value) {
    return value != nullptr && std::strncmp(value, "fr", 2) == 0;
}

} // namespace

Messages::Language Messages::languageFromEnvironment() {
    // The first of these that is set decides, as for gettext.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return startsWithFrench(value) ? Language::French : Language::English;
    }
    return Language::English;
}

Messages::Messages(Language language)
    : m_language(language) {}

std::string_view Messages::help() const {
    return french() ? frenchHelp : englishHelp;
}

std::string Messages::usageHint() const {
    return french() ? "Essayez « trellane-virtual-board --help »."
                    : "Try 'trellane-virtual-board --help'.";
}

std::string Messages::separator() const {
    return french() ? " : " : ": ";
}

std::string Messages::errorText(int error) const {
    switch (error) {
    case EACCES:
    case EPERM:
        return french() ? "permission refusée" : "permission denied";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return french() ? "périphérique absent (le module uhid est-il chargé ? modprobe uhid)"
                        : "no such device (is the uhid module loaded? modprobe uhid)";
    default:
        return std::strerror(error);
    }
}

std::string Messages::cannotOpen(std::string_view path, int error) const {
    return (french() ? "impossible d'ouvrir " : "cannot open ") + std::string(path) + separator() +
           errorText(error);
}

std::string Messages::failed(std::string_view action, int error) const {
    return std::string(action) + separator() + errorText(error);
}

std::string Messages::invalidValue(std::string_view option, std::string_view value,
                                   std::string_view expected) const {
    std::string text = french() ? "valeur invalide pour " : "invalid value for ";
    text += option;
    text += separator();
    text += "'" + std::string(value) + "'";
    if (!expected.empty())
        text += " (" + std::string(expected) + ")";
    return text;
}

std::string Messages::expectedChannelList() const {
    return french() ? "attendu : des voies de 0 à 255 et des plages, par exemple 3,17,40-47"
                    : "expected channels 0 to 255 and ranges, for example 3,17,40-47";
}

std::string Messages::expectedCouple() const {
    return french() ? "attendu : A:B, deux voies différentes de 0 à 255, par exemple 40:41"
                    : "expected A:B, two different channels 0 to 255, for example 40:41";
}

std::string Messages::expectedMilliseconds(int max) const {
    return (french() ? "attendu : un nombre entier de millisecondes de 0 à "
                     : "expected a whole number of milliseconds from 0 to ") +
           std::to_string(max);
}

std::string Messages::expectedPercent() const {
    return french() ? "attendu : un pourcentage entier de 0 à 100"
                    : "expected a whole percentage from 0 to 100";
}

std::string Messages::stuckBothWays(int channel) const {
    return french() ? "la voie " + std::to_string(channel) +
                          " ne peut pas être bloquée à 0 (--stuck-low) et à 1 (--stuck-high)"
                    : "channel " + std::to_string(channel) +
                          " cannot be stuck low (--stuck-low) and stuck high (--stuck-high)";
}

std::string Messages::serialTooLong(std::size_t maxBytes) const {
    return (french() ? "numéro de série trop long (au plus " : "serial number too long (at most ") +
           std::to_string(maxBytes) + (french() ? " octets)" : " bytes)");
}

std::string Messages::unknownOption(std::string_view given) const {
    return (french() ? "option inconnue ou valeur manquante : "
                     : "unknown option or missing value: ") +
           std::string(given);
}

std::string Messages::unexpectedArgument(std::string_view given) const {
    return (french() ? "argument inattendu : " : "unexpected argument: ") + std::string(given);
}

std::string Messages::floodNeedsLimit() const {
    return french() ? "--flood demande --flood-count ou --flood-time"
                    : "--flood needs --flood-count or --flood-time";
}

std::string Messages::nameTooLong(std::size_t maxBytes) const {
    return (french() ? "nom trop long (au plus " : "name too long (at most ") +
           std::to_string(maxBytes) + (french() ? " octets)" : " bytes)");
}

std::string_view Messages::actionCreate() const {
    return french() ? "impossible de créer la carte" : "cannot create the board";
}

std::string_view Messages::actionDestroy() const {
    return french() ? "impossible de débrancher la carte" : "cannot unplug the board";
}

std::string Messages::actionRead(std::string_view device) const {
    return (french() ? "lecture de " : "cannot read ") + std::string(device) +
           (french() ? " impossible" : "");
}

std::string Messages::actionWrite(std::string_view device) const {
    return (french() ? "écriture sur " : "cannot write to ") + std::string(device) +
           (french() ? " impossible" : "");
}

std::string Messages::gadgetFailed(std::string_view step, int error) const {
    std::string text =
        (french() ? "impossible de créer le gadget USB (" : "cannot make the USB gadget (") +
        std::string(step) + ")" + separator();
    if (error == ENOENT && step.ends_with("/interval"))
        return text + (french() ? "ce noyau ne règle pas l'intervalle du gadget HID "
                                  "(--usb-interval)"
                                : "this kernel's HID gadget has no interval setting "
                                  "(--usb-interval)");
    if (error == ENOENT || error == ENODEV)
        return text + (french() ? "absent (configfs est-il monté, les modules libcomposite, "
                                  "usb_f_hid et dummy_hcd chargés ?)"
                                : "missing (is configfs mounted, are libcomposite, usb_f_hid "
                                  "and dummy_hcd loaded?)");
    return text + errorText(error);
}

std::string Messages::expectedSpeed() const {
    return french() ? "attendu : full ou high" : "expected full or high";
}

std::string Messages::expectedInterval() const {
    return french() ? "attendu : de 1 à 255 à pleine vitesse, de 1 à 16 à haute vitesse"
                    : "expected 1 to 255 at full speed, 1 to 16 at high speed";
}

std::string Messages::usbOptionWithoutUsb(std::string_view option) const {
    return std::string(option) + (french() ? " ne vaut qu'avec --usb" : " needs --usb");
}

std::string_view Messages::actionSignals() const {
    return french() ? "impossible de recevoir les signaux" : "cannot receive signals";
}

} // namespace virtualboard
