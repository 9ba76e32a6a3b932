<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>WindowCommandLine</name>
    <message>
        <source>The Trellane window over a simulated board, with a second window that plugs
devices in and out and injects faults: every state of the window without a
board.
</source>
        <translation>La fenêtre de Trellane sur une carte simulée, avec une seconde fenêtre qui
branche et débranche des périphériques et injecte des défauts : chaque état de
la fenêtre sans carte.
</translation>
    </message>
    <message>
        <source>The bench window of the Veltrac USB 256-channel board: a button per command
channel, an LED per acknowledgment channel, the self-test, the journal and
the history. It speaks French.
</source>
        <translation>La fenêtre de banc de la carte USB 256 voies Veltrac : un bouton par voie de
commande, une LED par voie d'accusé de réception, l'autotest, le journal et
l'historique. Elle parle français.
</translation>
    </message>
    <message>
        <source>Usage: %1 [OPTION]
</source>
        <translation>Usage : %1 [OPTION]
</translation>
    </message>
    <message>
        <source>
Options:
  -h, --help  show this help
  --version   show the version

Qt&apos;s own options (-platform NAME, -style NAME, ...) are passed to Qt.
</source>
        <translation>
Options :
  -h, --help  affiche cette aide
  --version   affiche la version

Les options de Qt (-platform NOM, -style NOM, ...) sont transmises à Qt.
</translation>
    </message>
</context>
</TS>
