<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>PgPass</name>
    <message>
        <source>the password file %1 is ignored: others may read it (chmod 600)</source>
        <translation>le fichier de mots de passe %1 est ignoré : d&apos;autres peuvent le lire (chmod 600)</translation>
    </message>
</context>
<context>
    <name>ResultStore</name>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>erreur inconnue</translation>
    </message>
    <message>
        <source>the store %1</source>
        <translation>la base %1</translation>
    </message>
    <message>
        <source>the store %1 was made by a newer Trellane (schema %2; this one knows up to %3)</source>
        <translation>la base %1 a été créée par un Trellane plus récent (schéma %2 ; celui-ci connaît jusqu&apos;au %3)</translation>
    </message>
    <message>
        <source>the store %1 is not a file</source>
        <translation>la base %1 n&apos;est pas un fichier</translation>
    </message>
    <message>
        <source>cannot create the folder %1 for the store</source>
        <translation>impossible de créer le dossier %1 pour la base</translation>
    </message>
    <message>
        <source>cannot read the store %1: %2</source>
        <translation>impossible de lire la base %1 : %2</translation>
    </message>
    <message>
        <source>%1 is not an SQLite file, or it is damaged: it is left untouched; move it away or choose another store</source>
        <translation>%1 n&apos;est pas un fichier SQLite, ou il est endommagé : il est laissé tel quel ; déplacez-le ou choisissez une autre base</translation>
    </message>
    <message>
        <source>PostgreSQL is not available: install Qt&apos;s PostgreSQL driver (libqt6sql6-psql)</source>
        <translation>PostgreSQL n&apos;est pas disponible : installez le pilote PostgreSQL de Qt (libqt6sql6-psql)</translation>
    </message>
    <message>
        <source>cannot open the store %1</source>
        <translation>impossible d&apos;ouvrir la base %1</translation>
    </message>
    <message>
        <source>the store %1 is damaged (%2): it is left untouched; move it away or choose another store</source>
        <translation>la base %1 est endommagée (%2) : elle est laissée telle quelle ; déplacez-la ou choisissez une autre base</translation>
    </message>
    <message>
        <source>cannot write to the store %1</source>
        <translation>impossible d&apos;écrire dans la base %1</translation>
    </message>
    <message>
        <source>cannot read the store %1</source>
        <translation>impossible de lire la base %1</translation>
    </message>
    <message>
        <source>no run %1 in the store %2</source>
        <translation>pas d&apos;exécution %1 dans la base %2</translation>
    </message>
</context>
<context>
    <name>StoreLocation</name>
    <message>
        <source>&apos;%1&apos; is neither a file nor a postgresql:// address</source>
        <translation>« %1 » n&apos;est ni un fichier ni une adresse postgresql://</translation>
    </message>
    <message>
        <source>PostgreSQL stores are not available on Windows yet: leave the store out to use the SQLite file %1</source>
        <translation>Les bases PostgreSQL ne sont pas encore disponibles sous Windows : sans base indiquée, les résultats vont dans le fichier SQLite %1</translation>
    </message>
    <message>
        <source>a password does not belong in the address: put it in a pgpass file</source>
        <translation>un mot de passe n&apos;a pas sa place dans l&apos;adresse : mettez-le dans un fichier pgpass</translation>
    </message>
    <message>
        <source>give it as postgresql://user@host:port/database</source>
        <translation>donnez-la sous la forme postgresql://utilisateur@hôte:port/base</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a store address: %2</source>
        <translation>« %1 » n&apos;est pas une adresse de base : %2</translation>
    </message>
</context>
</TS>
