<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>GatewayForm</name>
    <message>
        <source>Network Gateway</source>
        <translation>Netzwerk-Gateway</translation>
    </message>
    <message>
        <source>Gateway address:</source>
        <translation>Adresse des Gateways:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>LinkStatisticsForm</name>
    <message>
        <source>Link Statistics</source>
        <translation>Verbindungsstatistik</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Copy as text</source>
        <translation>Text kopieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>No link has been opened.
</source>
        <translation>Es wurde noch keine Verbindung geöffnet.
</translation>
    </message>
    <message>
        <source>%1 (closed)</source>
        <translation>%1 (geschlossen)</translation>
    </message>
</context>
<context>
    <name>RoundTripChart</name>
    <message>
        <source>No round trips yet</source>
        <translation>Noch keine Umlaufzeiten</translation>
    </message>
    <message>
        <source>Round trips, ms (tallest bar: %1)</source>
        <translation>Umlaufzeiten, ms (höchster Balken: %1)</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Modbus RTU Test Program</source>
        <translation>Modbus-RTU-Testprogramm</translation>
    </message>
    <message>
        <source>版本：%1</source>
        <translation>Version: %1</translation>
    </message>
    <message>
        <source>Web：%1</source>
        <translation>Web: %1</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TCrcForm</name>
    <message>
        <source>CRC Calculation</source>
        <translation>CRC-Berechnung</translation>
    </message>
    <message>
        <source>DATA：</source>
        <translation>Daten：</translation>
    </message>
    <message>
        <source>CRC：</source>
        <translation>CRC：</translation>
    </message>
    <message>
        <source>Calculate</source>
        <translation>Berechnen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Call Modbus 0x%1 function failed!</source>
        <translation>Aufruf der Modbus-Funktion 0x%1 fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Failed to read device ID!</source>
        <translation>Geräteadresse konnte nicht gelesen werden!</translation>
    </message>
    <message>
        <source>Failed to write device ID!</source>
        <translation>Geräteadresse konnte nicht geschrieben werden!</translation>
    </message>
    <message>
        <source>Query Message =&gt; %1</source>
        <translation>Anfrage =&gt; %1</translation>
    </message>
    <message>
        <source>Response Message &lt;= %1</source>
        <translation>Antwort &lt;= %1</translation>
    </message>
    <message>
        <source>Open All Relays</source>
        <translation>Alle Relais einschalten</translation>
    </message>
    <message>
        <source>Close All Relays</source>
        <translation>Alle Relais ausschalten</translation>
    </message>
    <message>
        <source>Intelligence Test</source>
        <translation>Lauftest</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Serial Port Settings</source>
        <translation>Schnittstelle</translation>
    </message>
    <message>
        <source>Port Number：</source>
        <translation>Anschluss：</translation>
    </message>
    <message>
        <source>Baud Rate：</source>
        <translation>Baudrate：</translation>
    </message>
    <message>
        <source>Address：</source>
        <translation>Adresse：</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Working Mode：</source>
        <translation>Betriebsart：</translation>
    </message>
    <message>
        <source>Normal Mode</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Quickly Close Mode</source>
        <translation>Kurz einschalten</translation>
    </message>
    <message>
        <source>Quickly Disconnect Mode</source>
        <translation>Kurz ausschalten</translation>
    </message>
    <message>
        <source>Switching Time：</source>
        <translation>Schaltzeit：</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Befehl</translation>
    </message>
    <message>
        <source>Query Message：</source>
        <translation>Anfrage：</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Response Message：</source>
        <translation>Antwort：</translation>
    </message>
    <message>
        <source>Relay</source>
        <translation>Relais</translation>
    </message>
    <message>
        <source>Optocoupler</source>
        <translation>Optokoppler</translation>
    </message>
    <message>
        <source>Relay%1</source>
        <translation>Relais%1</translation>
    </message>
    <message>
        <source>Optocoupler%1</source>
        <translation>Optokoppler%1</translation>
    </message>
    <message>
        <source>File(&amp;F)</source>
        <translation>Datei(&amp;F)</translation>
    </message>
    <message>
        <source>Exit(&amp;X)</source>
        <translation>Beenden(&amp;X)</translation>
    </message>
    <message>
        <source>Operate(&amp;O)</source>
        <translation>Bedienen(&amp;O)</translation>
    </message>
    <message>
        <source>Read Optocoupler Status</source>
        <translation>Optokoppler lesen</translation>
    </message>
    <message>
        <source>Automatically Read Optocoupler Status</source>
        <translation>Optokoppler automatisch lesen</translation>
    </message>
    <message>
        <source>Tools(&amp;T)</source>
        <translation>Werkzeuge(&amp;T)</translation>
    </message>
    <message>
        <source>CRC Calculation</source>
        <translation>CRC-Berechnung</translation>
    </message>
    <message>
        <source>Link Statistics</source>
        <translation>Verbindungsstatistik</translation>
    </message>
    <message>
        <source>Settings(&amp;S)</source>
        <translation>Einstellungen(&amp;S)</translation>
    </message>
    <message>
        <source>Parameter Settings</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>Adapter Echoes What It Sends</source>
        <translation>Adapter sendet ein Echo</translation>
    </message>
    <message>
        <source>Network Gateway...</source>
        <translation>Netzwerk-Gateway...</translation>
    </message>
    <message>
        <source>Help(&amp;H)</source>
        <translation>Hilfe(&amp;H)</translation>
    </message>
    <message>
        <source>About(&amp;A)</source>
        <translation>Über(&amp;A)</translation>
    </message>
    <message>
        <source>Optocoupler[%1]Open,</source>
        <translation>Optokoppler[%1]Ein,</translation>
    </message>
    <message>
        <source>Optocoupler[%1]Close,</source>
        <translation>Optokoppler[%1]Aus,</translation>
    </message>
    <message>
        <source>Turn on the automatic scanning optocoupler input status function!</source>
        <translation>Automatisches Lesen der Optokoppler-Eingänge eingeschaltet!</translation>
    </message>
    <message>
        <source>Turn off the automatic scanning optocoupler input status function!</source>
        <translation>Automatisches Lesen der Optokoppler-Eingänge ausgeschaltet!</translation>
    </message>
    <message>
        <source>Journal stopped, the log goes on in this window only: %1</source>
        <translation>Journal angehalten, das Protokoll geht nur in diesem Fenster weiter: %1</translation>
    </message>
    <message>
        <source>The log&apos;s older lines no longer come from the journal: %1</source>
        <translation>Die älteren Zeilen des Protokolls kommen nicht mehr aus dem Journal: %1</translation>
    </message>
    <message>
        <source>Open Journal Folder</source>
        <translation>Journal-Ordner öffnen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Failed to connect device!</source>
        <translation>Verbindung zum Gerät fehlgeschlagen!</translation>
    </message>
    <message>
        <source>No serial port found: connect the board&apos;s adapter or start a virtual board</source>
        <translation>Keine serielle Schnittstelle gefunden: den Adapter der Platine anschließen oder eine virtuelle Platine starten</translation>
    </message>
    <message>
        <source>%1: cannot use this port</source>
        <translation>%1: diese Schnittstelle ist nicht nutzbar</translation>
    </message>
    <message>
        <source>%1 had closed the connection: connected again</source>
        <translation>%1 hatte die Verbindung geschlossen: erneut verbunden</translation>
    </message>
    <message>
        <source>Successfully connected device!</source>
        <translation>Gerät erfolgreich verbunden!</translation>
    </message>
    <message>
        <source>Device disconnected successfully!</source>
        <translation>Gerät erfolgreich getrennt!</translation>
    </message>
    <message>
        <source>Please connect the slave device!</source>
        <translation>Bitte zuerst das Slave-Gerät verbinden!</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid switching time</source>
        <translation>&apos;%1&apos; ist keine gültige Schaltzeit</translation>
    </message>
    <message>
        <source>Turn on the relay[%1]</source>
        <translation>Relais[%1] eingeschaltet</translation>
    </message>
    <message>
        <source>Turn off the relay[%1]</source>
        <translation>Relais[%1] ausgeschaltet</translation>
    </message>
    <message>
        <source>Open all relays!</source>
        <translation>Alle Relais eingeschaltet!</translation>
    </message>
    <message>
        <source>Close all relays!</source>
        <translation>Alle Relais ausgeschaltet!</translation>
    </message>
</context>
<context>
    <name>TSettingForm</name>
    <message>
        <source>Parameter Settings</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>Address：</source>
        <translation>Adresse：</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>boardlink</name>
    <message>
        <source>Link statistics: %1</source>
        <translation>Verbindungsstatistik: %1</translation>
    </message>
    <message>
        <source>Since %1 (%2 h %3 min %4 s)</source>
        <translation>Seit %1 (%2 h %3 min %4 s)</translation>
    </message>
    <message>
        <source>Requests: %1</source>
        <translation>Anfragen: %1</translation>
    </message>
    <message>
        <source>unknown function</source>
        <translation>unbekannte Funktion</translation>
    </message>
    <message>
        <source>Outcomes:</source>
        <translation>Ergebnisse:</translation>
    </message>
    <message>
        <source>answered</source>
        <translation>beantwortet</translation>
    </message>
    <message>
        <source>time-out</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>bad CRC</source>
        <translation>falsche CRC</translation>
    </message>
    <message>
        <source>exception</source>
        <translation>Ausnahme</translation>
    </message>
    <message>
        <source>exception %1: %2</source>
        <translation>Ausnahme %1: %2</translation>
    </message>
    <message>
        <source>reply does not fit the request</source>
        <translation>Antwort passt nicht zur Anfrage</translation>
    </message>
    <message>
        <source>late reply set aside</source>
        <translation>verspätete Antwort verworfen</translation>
    </message>
    <message>
        <source>port error</source>
        <translation>Schnittstellenfehler</translation>
    </message>
    <message>
        <source>on a line that echoes</source>
        <translation>auf einer Leitung mit Echo</translation>
    </message>
    <message>
        <source>gateway: another transaction id</source>
        <translation>Gateway: andere Transaktionsnummer</translation>
    </message>
    <message>
        <source>gateway: connection lost</source>
        <translation>Gateway: Verbindung verloren</translation>
    </message>
    <message>
        <source>gateway: connected again</source>
        <translation>Gateway: wieder verbunden</translation>
    </message>
    <message>
        <source>typed frame refused</source>
        <translation>eingegebener Rahmen abgelehnt</translation>
    </message>
    <message>
        <source>Round trips (ms):</source>
        <translation>Umlaufzeiten (ms):</translation>
    </message>
    <message>
        <source>count</source>
        <translation>Anzahl</translation>
    </message>
    <message>
        <source>minimum</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>median</source>
        <translation>Median</translation>
    </message>
    <message>
        <source>95th percentile</source>
        <translation>95. Perzentil</translation>
    </message>
    <message>
        <source>maximum</source>
        <translation>Maximum</translation>
    </message>
</context>
<context>
    <name>check</name>
    <message>
        <source>%1: unit ids only; rates are not scanned (a gateway&apos;s line runs at the gateway&apos;s own setting)</source>
        <translation>%1: nur Unit-IDs; Baudraten werden nicht durchsucht (die Leitung eines Gateways läuft mit dessen eigener Einstellung)</translation>
    </message>
    <message>
        <source>Found a board at address %1, through the gateway, after %2 request(s). Check it with:</source>
        <translation>Platine an Adresse %1 über das Gateway gefunden, nach %2 Anfrage(n). Prüfen mit:</translation>
    </message>
    <message>
        <source>Found a board at address %1, %2 baud, after %3 request(s). Check it with:</source>
        <translation>Platine an Adresse %1 mit %2 Baud gefunden, nach %3 Anfrage(n). Prüfen mit:</translation>
    </message>
    <message>
        <source>No board answered on %1 (%2 requests).</source>
        <translation>Keine Platine hat an %1 geantwortet (%2 Anfragen).</translation>
    </message>
    <message>
        <source>Try &apos;relay-board-check --help&apos; for the options.</source>
        <translation>Die Optionen zeigt &apos;relay-board-check --help&apos;.</translation>
    </message>
    <message>
        <source>Usage: relay-board-check [options]
Checks an eight-relay Modbus RTU board step by step and says PASS or FAIL.

Options:
  --port P       device path (/dev/ttyUSB0) or a virtual board&apos;s name; default:
                 the port the window selects (first virtual board, else the
                 first USB or ACM adapter, else the first other port); --scan
                 without it searches every port the machine has. A network
                 gateway: tcp://HOST[:PORT] (Modbus TCP, port 502 unless
                 given) or rtu+tcp://HOST:PORT (RTU frames over TCP). Given
                 more than once, the boards on those ports are checked at the
                 same time, each on its own; every line names its port
  --baud B       baud rate, one of %1 (default 9600)
  --address N    the board&apos;s slave address, 1 to 247 (default 1)
  --repeat N     run the check N times (burn-in), then print a summary
  --report FILE  write a JUnit XML report, one test case per step
  --json         print the result as JSON on standard output, instead of text
  --loopback     the board sits in the loopback fixture (relay n drives input n):
                 each input must follow its relay
  --quiet        print only the verdict
  --scan         find a board whose address or baud rate is unknown: the address
                 register at address 0, then addresses 1 to 247, at each baud rate
                 (only at --baud when it is given); prints the settings to use
  --echo         the serial adapter hands back every byte it sends; the check
                 finds that out by itself, except at a single relay write,
                 whose reply is a copy of it: this option decides there

Records (each run is kept; see also &apos;relay-board-check report --help&apos;):
  --serial TEXT  the board&apos;s serial number, as scanned from its label; spaces
                 and control characters around it are dropped; with several
                 ports one per port, comma-separated, in their order
  --serial-pattern RE
                 refuse a serial that the regular expression RE does not match
                 as a whole (a station&apos;s rule, such as &apos;SN-[0-9]{6}&apos;)
  --station S    the station&apos;s name (default: the host name)
  --operator N   who checks (default: the login name)
  --fixture F    the fixture or slot the board sits in, kept in its record
  --db FILE      the records&apos; SQLite file (default:
                 $XDG_DATA_HOME/relay-board-test/checks.sqlite)
  --db postgresql://user@host[:port]/name
                 a PostgreSQL server shared by the line&apos;s stations; the
                 password comes from PGPASSWORD or ~/.pgpass, never from here
  --no-record    keep no record of this check
  --html FILE    write a page of this check&apos;s runs, with charts

  --help         print this help and leave
  --version      print the version and leave

A record that cannot be written waits in a spool file beside the default
database and is sent by the next run that reaches the database.

Exit status: 0 every step passed (or --scan found a board), 1 a step failed (or
--scan found none), 2 the check could not run (bad option, port not opened).
With several ports: 0 every board passed, 1 a board failed or could not be
checked, 2 no board could be checked.
</source>
        <translation>Aufruf: relay-board-check [Optionen]
Prüft eine Modbus-RTU-Platine mit acht Relais Schritt für Schritt und meldet PASS oder FAIL.

Optionen:
  --port P       Gerätepfad (/dev/ttyUSB0) oder Name einer virtuellen Platine; ohne
                 Angabe die Schnittstelle, die das Fenster wählt (erste virtuelle
                 Platine, sonst erster USB- oder ACM-Adapter, sonst erste andere
                 Schnittstelle); --scan ohne --port durchsucht alle Schnittstellen
                 des Rechners. Ein Netzwerk-Gateway: tcp://HOST[:PORT] (Modbus TCP,
                 ohne Angabe Port 502) oder rtu+tcp://HOST:PORT (RTU-Rahmen über
                 TCP). Mehrfach angegeben, werden die Platinen an diesen
                 Schnittstellen gleichzeitig geprüft, jede für sich; jede Zeile
                 nennt ihre Schnittstelle
  --baud B       Baudrate, eine von %1 (Vorgabe 9600)
  --address N    Slave-Adresse der Platine, 1 bis 247 (Vorgabe 1)
  --repeat N     die Prüfung N-mal ausführen (Dauertest), dann eine Übersicht
  --report FILE  einen JUnit-XML-Bericht schreiben, ein Testfall je Schritt
  --json         das Ergebnis als JSON auf die Standardausgabe statt als Text
  --loopback     die Platine sitzt in der Schleifen-Vorrichtung (Relais n steuert
                 Eingang n): jeder Eingang muss seinem Relais folgen
  --quiet        nur das Urteil ausgeben
  --scan         eine Platine mit unbekannter Adresse oder Baudrate finden: das
                 Adressregister an Adresse 0, dann die Adressen 1 bis 247, bei jeder
                 Baudrate (nur bei --baud, wenn angegeben); gibt die Einstellungen aus
  --echo         der serielle Adapter gibt jedes gesendete Byte zurück; die Prüfung
                 erkennt das selbst, außer beim Schreiben eines einzelnen Relais,
                 dessen Antwort eine Kopie davon ist: dort entscheidet diese Option

Aufzeichnungen (jeder Lauf wird gespeichert; siehe auch &apos;relay-board-check report --help&apos;):
  --serial TEXT  die Seriennummer der Platine, wie vom Etikett gescannt; Leerzeichen
                 und Steuerzeichen drumherum werden entfernt; bei mehreren
                 Schnittstellen eine je Schnittstelle, durch Kommas getrennt, in
                 deren Reihenfolge
  --serial-pattern RE
                 eine Seriennummer ablehnen, auf die der reguläre Ausdruck RE nicht
                 als Ganzes passt (eine Regel der Station, etwa &apos;SN-[0-9]{6}&apos;)
  --station S    Name der Station (Vorgabe: der Rechnername)
  --operator N   wer prüft (Vorgabe: der Anmeldename)
  --fixture F    Vorrichtung oder Steckplatz der Platine, in ihrer Aufzeichnung vermerkt
  --db FILE      SQLite-Datei der Aufzeichnungen (Vorgabe:
                 $XDG_DATA_HOME/relay-board-test/checks.sqlite)
  --db postgresql://user@host[:port]/name
                 ein PostgreSQL-Server, den die Stationen der Linie teilen; das
                 Passwort kommt aus PGPASSWORD oder ~/.pgpass, nie von hier
  --no-record    diese Prüfung nicht aufzeichnen
  --html FILE    eine Seite mit den Läufen dieser Prüfung schreiben, mit Diagrammen

  --help         diese Hilfe ausgeben und beenden
  --version      die Version ausgeben und beenden

Eine Aufzeichnung, die nicht geschrieben werden kann, wartet in einer Spool-Datei
neben der Vorgabe-Datenbank und wird vom nächsten Lauf gesendet, der die Datenbank
erreicht.

Exit-Status: 0 jeder Schritt bestanden (oder --scan fand eine Platine), 1 ein
Schritt fehlgeschlagen (oder --scan fand keine), 2 die Prüfung konnte nicht laufen
(falsche Option, Schnittstelle nicht geöffnet). Bei mehreren Schnittstellen: 0 jede
Platine bestanden, 1 eine Platine fehlgeschlagen oder nicht prüfbar, 2 keine
Platine prüfbar.
</translation>
    </message>
    <message>
        <source>Usage: relay-board-check report [options]
Prints what the records of the checks add up to: runs, distinct boards, first-pass
and final yield (a burn-in is one check of its board, passed only when all its
runs passed), failures by step (boards, by the first step they failed), the
slowest steps by median round trip and, with --serial, that board&apos;s history.

Options:
  --db FILE|postgresql://user@host[:port]/name
                 the records to read (default: the check&apos;s default file)
  --since DATE   runs started on DATE (yyyy-mm-dd, UTC) or later
  --until DATE   runs started on DATE or earlier
  --station S    only the runs of station S
  --serial SN    only board SN&apos;s runs, and its history
  --no-burn-in   leave the burn-ins out: the production yield alone
  --html FILE    also write the report as a page with charts, which opens offline
  --help         print this help and leave

Exit status: 0 the report was made, 2 it could not be (bad option, no records).
</source>
        <translation>Aufruf: relay-board-check report [Optionen]
Gibt aus, was die Aufzeichnungen der Prüfungen ergeben: Läufe, verschiedene Platinen,
Ausbeute beim ersten Durchgang und am Ende (ein Dauertest ist eine Prüfung seiner
Platine, bestanden nur, wenn alle seine Läufe bestanden), Fehler nach Schritt
(Platinen, nach dem ersten fehlgeschlagenen Schritt), die langsamsten Schritte nach
mittlerer Umlaufzeit und, mit --serial, die Geschichte dieser Platine.

Optionen:
  --db FILE|postgresql://user@host[:port]/name
                 die zu lesenden Aufzeichnungen (Vorgabe: die Vorgabe-Datei der Prüfung)
  --since DATE   Läufe, die am DATE (yyyy-mm-dd, UTC) oder später begannen
  --until DATE   Läufe, die am DATE oder früher begannen
  --station S    nur die Läufe der Station S
  --serial SN    nur die Läufe der Platine SN, und ihre Geschichte
  --no-burn-in   die Dauertests weglassen: nur die Ausbeute der Fertigung
  --html FILE    den Bericht auch als Seite mit Diagrammen schreiben, die offline öffnet
  --help         diese Hilfe ausgeben und beenden

Exit-Status: 0 der Bericht wurde erstellt, 2 er konnte nicht erstellt werden
(falsche Option, keine Aufzeichnungen).
</translation>
    </message>
    <message>
        <source>--port needs a port</source>
        <translation>--port braucht eine Schnittstelle</translation>
    </message>
    <message>
        <source>--port %1 is given twice</source>
        <translation>--port %1 ist doppelt angegeben</translation>
    </message>
    <message>
        <source>--baud %1: not one of %2</source>
        <translation>--baud %1: keine von %2</translation>
    </message>
    <message>
        <source>--address %1: not a slave address from 1 to 247</source>
        <translation>--address %1: keine Slave-Adresse von 1 bis 247</translation>
    </message>
    <message>
        <source>--repeat %1: not a count of 1 or more</source>
        <translation>--repeat %1: keine Anzahl von 1 oder mehr</translation>
    </message>
    <message>
        <source>--report needs a file name</source>
        <translation>--report braucht einen Dateinamen</translation>
    </message>
    <message>
        <source>an empty value is not allowed</source>
        <translation>ein leerer Wert ist nicht erlaubt</translation>
    </message>
    <message>
        <source>--serial: no serial number in it (only spaces, or a control character)</source>
        <translation>--serial: keine Seriennummer darin (nur Leerzeichen oder ein Steuerzeichen)</translation>
    </message>
    <message>
        <source>--serial-pattern %1: not a regular expression: %2</source>
        <translation>--serial-pattern %1: kein regulärer Ausdruck: %2</translation>
    </message>
    <message>
        <source>report: unknown option &apos;%1&apos;</source>
        <translation>report: unbekannte Option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>report: %1 needs a value</source>
        <translation>report: %1 braucht einen Wert</translation>
    </message>
    <message>
        <source>report: %1 %2: not a date of the form yyyy-mm-dd</source>
        <translation>report: %1 %2: kein Datum der Form yyyy-mm-dd</translation>
    </message>
    <message>
        <source>report: --serial: no serial number in it</source>
        <translation>report: --serial: keine Seriennummer darin</translation>
    </message>
    <message>
        <source>report: --until %1 is before --since %2</source>
        <translation>report: --until %1 liegt vor --since %2</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 braucht einen Wert</translation>
    </message>
    <message>
        <source>%1 takes no value</source>
        <translation>%1 nimmt keinen Wert</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--scan finds the board; it takes neither --repeat, --loopback nor --report</source>
        <translation>--scan sucht die Platine; es nimmt weder --repeat noch --loopback noch --report</translation>
    </message>
    <message>
        <source>--no-record and --db exclude each other</source>
        <translation>--no-record und --db schließen einander aus</translation>
    </message>
    <message>
        <source>--serial: a port&apos;s serial number is missing (only spaces, or a control character)</source>
        <translation>--serial: die Seriennummer einer Schnittstelle fehlt (nur Leerzeichen oder ein Steuerzeichen)</translation>
    </message>
    <message>
        <source>--serial gives %1 serials for %2 ports: one per port, comma-separated, in the order of the ports</source>
        <translation>--serial nennt %1 Seriennummern für %2 Schnittstellen: eine je Schnittstelle, durch Kommas getrennt, in deren Reihenfolge</translation>
    </message>
    <message>
        <source>--serial-pattern: this station needs a --serial</source>
        <translation>--serial-pattern: diese Station braucht ein --serial</translation>
    </message>
    <message>
        <source>--serial %1: does not match --serial-pattern %2</source>
        <translation>--serial %1: passt nicht zu --serial-pattern %2</translation>
    </message>
    <message>
        <source>PASS  %1 steps passed in %2 s</source>
        <translation>PASS  %1 Schritte in %2 s bestanden</translation>
    </message>
    <message>
        <source>FAIL  steps skipped</source>
        <translation>FAIL  Schritte übersprungen</translation>
    </message>
    <message>
        <source>FAIL  %1 of %2 steps failed: %3</source>
        <translation>FAIL  %1 von %2 Schritten fehlgeschlagen: %3</translation>
    </message>
    <message>
        <source>PASS  all %1 runs passed</source>
        <translation>PASS  alle %1 Läufe bestanden</translation>
    </message>
    <message>
        <source>FAIL  %1 of %2 runs failed</source>
        <translation>FAIL  %1 von %2 Läufen fehlgeschlagen</translation>
    </message>
    <message>
        <source>Runs: %1, passed: %2, failed: %3</source>
        <translation>Läufe: %1, bestanden: %2, fehlgeschlagen: %3</translation>
    </message>
    <message>
        <source>Failures per step: %1</source>
        <translation>Fehler je Schritt: %1</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>Requests: %1, time-outs: %2, CRC errors: %3, exceptions: %4, other failures: %5</source>
        <translation>Anfragen: %1, Zeitüberschreitungen: %2, CRC-Fehler: %3, Ausnahmen: %4, andere Fehler: %5</translation>
    </message>
    <message>
        <source>Response time: min %1, median %2, max %3</source>
        <translation>Antwortzeit: min. %1, Median %2, max. %3</translation>
    </message>
    <message>
        <source>Response time: no answer</source>
        <translation>Antwortzeit: keine Antwort</translation>
    </message>
    <message>
        <source>LINE  the serial adapter echoes every byte sent; the check read past the echo</source>
        <translation>LINE  der serielle Adapter gibt jedes gesendete Byte zurück; die Prüfung hat das Echo übergangen</translation>
    </message>
</context>
<context>
    <name>core</name>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; ist keine gültige ganze Zahl</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a gateway address: %2; write %3</source>
        <translation>„%1“ ist keine Gateway-Adresse: %2; schreiben Sie %3</translation>
    </message>
    <message>
        <source>tcp://HOST[:PORT] for Modbus TCP (port 502 unless given) or rtu+tcp://HOST:PORT for RTU frames over TCP, an IPv6 address in brackets (tcp://[::1]:1502)</source>
        <translation>tcp://HOST[:PORT] für Modbus TCP (ohne Angabe Port 502) oder rtu+tcp://HOST:PORT für RTU-Rahmen über TCP, eine IPv6-Adresse in eckigen Klammern (tcp://[::1]:1502)</translation>
    </message>
    <message>
        <source>no kind of gateway is called &quot;%1&quot;</source>
        <translation>es gibt keine Gateway-Art „%1“</translation>
    </message>
    <message>
        <source>it has no tcp:// or rtu+tcp:// in front</source>
        <translation>vorne fehlt tcp:// oder rtu+tcp://</translation>
    </message>
    <message>
        <source>the host is missing</source>
        <translation>der Host fehlt</translation>
    </message>
    <message>
        <source>only a host and a port may follow the &quot;://&quot;</source>
        <translation>nach „://“ dürfen nur Host und Port folgen</translation>
    </message>
    <message>
        <source>the &quot;[&quot; has no &quot;]&quot;</source>
        <translation>zu „[“ fehlt „]“</translation>
    </message>
    <message>
        <source>&quot;%1&quot; in brackets is not an IPv6 address</source>
        <translation>„%1“ in Klammern ist keine IPv6-Adresse</translation>
    </message>
    <message>
        <source>a &quot;:&quot; and the port must follow the &quot;]&quot;</source>
        <translation>nach „]“ müssen „:“ und der Port folgen</translation>
    </message>
    <message>
        <source>an IPv6 address goes in brackets</source>
        <translation>eine IPv6-Adresse gehört in eckige Klammern</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is neither a host name nor an IPv4 address</source>
        <translation>„%1“ ist weder ein Hostname noch eine IPv4-Adresse</translation>
    </message>
    <message>
        <source>the port after &quot;:&quot; is missing</source>
        <translation>der Port nach „:“ fehlt</translation>
    </message>
    <message>
        <source>the port &quot;%1&quot; is not a number from 1 to 65535</source>
        <translation>der Port „%1“ ist keine Zahl von 1 bis 65535</translation>
    </message>
    <message>
        <source>RTU over TCP has no usual port, so give one</source>
        <translation>RTU über TCP hat keinen üblichen Port, bitte einen angeben</translation>
    </message>
</context>
<context>
    <name>logview::Control</name>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>Speichern unter …</translation>
    </message>
</context>
<context>
    <name>logview::Saver</name>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>Textdateien (*.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Cannot save the log to %1: %2</source>
        <translation>Das Protokoll kann nicht in %1 gespeichert werden: %2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Tests an eight-channel relay board that is a Modbus RTU slave on a serial line:
switch its relays, read its inputs, change its address and send typed frames.</source>
        <translation>Testet eine achtkanalige Relaisplatine, die als Modbus-RTU-Slave an einer seriellen
Leitung hängt: Relais schalten, Eingänge lesen, Adresse ändern, eingegebene Rahmen senden.</translation>
    </message>
    <message>
        <source>Keep no journal file of the event log. By default every line the log shows is also written to %1, one file per run.</source>
        <translation>Keine Journaldatei des Ereignisprotokolls führen. Ohne diese Option wird jede Zeile des Protokolls auch nach %1 geschrieben, eine Datei je Lauf.</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument &apos;%1&apos;.</translation>
    </message>
</context>
<context>
    <name>program</name>
    <message>
        <source>ZEMORA(ZM) Modbus RTU Test Program</source>
        <translation>ZEMORA(ZM) Modbus-RTU-Testprogramm</translation>
    </message>
    <message>
        <source>ZEMORA(ZM) Modbus RTU Test Program V1.0</source>
        <translation>ZEMORA(ZM) Modbus-RTU-Testprogramm V1.0</translation>
    </message>
</context>
<context>
    <name>station</name>
    <message>
        <source>Try &apos;relay-board-station --help&apos;.</source>
        <translation>Siehe &apos;relay-board-station --help&apos;.</translation>
    </message>
    <message>
        <source>Slot %1</source>
        <translation>Platz %1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 braucht einen Wert</translation>
    </message>
    <message>
        <source>%1 is the command-line check&apos;s option; the station takes a port per slot (--slot NAME=PORT) and each board&apos;s serial from its scan</source>
        <translation>%1 ist eine Option der Kommandozeilen-Prüfung; die Station nimmt einen Anschluss je Platz (--slot NAME=PORT) und die Seriennummer jeder Platine aus ihrem Scan</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>no slot: give each fixture slot&apos;s port with --slot NAME=PORT, or a station file with --station-file FILE</source>
        <translation>kein Platz: geben Sie den Anschluss jedes Prüfplatzes mit --slot NAME=PORT an, oder eine Stationsdatei mit --station-file FILE</translation>
    </message>
    <message>
        <source>%1 slots: a station has at most %2</source>
        <translation>%1 Plätze: eine Station hat höchstens %2</translation>
    </message>
    <message>
        <source>slot &apos;%1&apos;: a slot&apos;s name cannot be empty or hold control characters</source>
        <translation>Platz &apos;%1&apos;: der Name eines Platzes darf nicht leer sein und keine Steuerzeichen enthalten</translation>
    </message>
    <message>
        <source>slot %1: no port given</source>
        <translation>Platz %1: kein Anschluss angegeben</translation>
    </message>
    <message>
        <source>two slots are named %1</source>
        <translation>zwei Plätze heißen %1</translation>
    </message>
    <message>
        <source>two slots use the port %1</source>
        <translation>zwei Plätze verwenden den Anschluss %1</translation>
    </message>
    <message>
        <source>slot %1: %2</source>
        <translation>Platz %1: %2</translation>
    </message>
    <message>
        <source>--serial-pattern %1: not a regular expression: %2</source>
        <translation>--serial-pattern %1: kein regulärer Ausdruck: %2</translation>
    </message>
    <message>
        <source>--station-file %1: no such file can be read</source>
        <translation>--station-file %1: diese Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>%1: not a station file (INI)</source>
        <translation>%1: keine Stationsdatei (INI)</translation>
    </message>
    <message>
        <source>Usage: relay-board-station [options]
A window for a production station: up to eight fixture slots, each a port of
its own. Scan a board&apos;s serial number (or type it, then Enter) and its check
starts in the slot marked &quot;next scan&quot;; each slot shows its progress, then PASS
or FAIL with the failed steps, until the next serial is scanned into it.

Slots:
  --slot NAME=PORT  a fixture slot and its port: a device path, a virtual
                    board&apos;s name, tcp://HOST[:PORT] or rtu+tcp://HOST:PORT;
                    once per slot, in order, at most 8 (--slot PORT names it
                    &quot;Slot N&quot;)
  --station-file FILE
                    read the slots and the options below from FILE (INI:
                    [station] name, db, baud, address, serial-pattern,
                    loopback, echo, no-record; [slots] size, 1\name,
                    1\port, ...); the command line wins over it

The check&apos;s options, as relay-board-check takes them:
  --baud B          the boards&apos; baud rate (default 9600)
  --address N       the boards&apos; slave address (default 1)
  --loopback        the fixture wires relay n to input n
  --echo            the adapters hand back every byte they send
  --serial-pattern RE
                    refuse a serial that RE does not match as a whole
  --station S       the station&apos;s name in the records (default: the host name)
  --operator N      who checks (default: the login name; Ctrl+O in the window)
  --db FILE | --db postgresql://user@host[:port]/name
                    the records (default: the check&apos;s SQLite file); the
                    password comes from PGPASSWORD or ~/.pgpass
  --no-record       keep no record

  --help            print this help and leave
  --version         print the version and leave

Without --station-file the program keeps what it was given in
%1
and starts with it next time. The operator is never kept: each start takes
--operator or the login name.

Keys: Enter starts the scanned serial; Ctrl+1 ... Ctrl+8 choose the slot for the
next scan; Esc stops every run in hand (relays off, the run kept as aborted);
F5 reads today&apos;s figures again; Ctrl+O changes the operator.
</source>
        <translation>Aufruf: relay-board-station [Optionen]
Ein Fenster für eine Fertigungsstation: bis zu acht Prüfplätze, jeder mit eigenem
Anschluss. Scannen Sie die Seriennummer einer Platine (oder geben Sie sie ein,
dann Enter), und ihre Prüfung startet in dem mit &quot;nächster Scan&quot; markierten Platz;
jeder Platz zeigt seinen Fortschritt, dann PASS oder FAIL mit den
fehlgeschlagenen Schritten, bis die nächste Seriennummer hineingescannt wird.

Plätze:
  --slot NAME=PORT  ein Prüfplatz und sein Anschluss: ein Gerätepfad, der Name
                    einer virtuellen Platine, tcp://HOST[:PORT] oder
                    rtu+tcp://HOST:PORT; einmal je Platz, der Reihe nach,
                    höchstens 8 (--slot PORT nennt ihn &quot;Slot N&quot;)
  --station-file FILE
                    die Plätze und die Optionen unten aus FILE lesen (INI:
                    [station] name, db, baud, address, serial-pattern,
                    loopback, echo, no-record; [slots] size, 1\name,
                    1\port, ...); die Kommandozeile hat Vorrang

Die Optionen der Prüfung, wie relay-board-check sie nimmt:
  --baud B          Baudrate der Platinen (Vorgabe 9600)
  --address N       Slave-Adresse der Platinen (Vorgabe 1)
  --loopback        die Vorrichtung verbindet Relais n mit Eingang n
  --echo            die Adapter geben jedes gesendete Byte zurück
  --serial-pattern RE
                    eine Seriennummer ablehnen, auf die RE nicht als Ganzes passt
  --station S       Name der Station in den Aufzeichnungen (Vorgabe: Hostname)
  --operator N      wer prüft (Vorgabe: Anmeldename; Strg+O im Fenster)
  --db FILE | --db postgresql://user@host[:port]/name
                    die Aufzeichnungen (Vorgabe: die SQLite-Datei der Prüfung);
                    das Passwort kommt aus PGPASSWORD oder ~/.pgpass
  --no-record       keine Aufzeichnung führen

  --help            diese Hilfe ausgeben und beenden
  --version         die Version ausgeben und beenden

Ohne --station-file merkt sich das Programm das Angegebene in
%1
und startet beim nächsten Mal damit. Der Bediener wird nie gemerkt: jeder Start
nimmt --operator oder den Anmeldenamen.

Tasten: Enter startet die gescannte Seriennummer; Strg+1 ... Strg+8 wählen den
Platz für den nächsten Scan; Esc stoppt jeden laufenden Lauf (Relais aus, der Lauf
als abgebrochen gespeichert); F5 liest die heutigen Zahlen neu; Strg+O wechselt
den Bediener.
</translation>
    </message>
</context>
<context>
    <name>station::SlotView</name>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>failed steps not listed: %1</source>
        <translation>nicht aufgeführte fehlgeschlagene Schritte: %1</translation>
    </message>
    <message>
        <source>steps skipped, since they cannot run without an answer: %1</source>
        <translation>übersprungene Schritte, da sie ohne Antwort nicht laufen können: %1</translation>
    </message>
    <message>
        <source>%1 of %2 steps failed:</source>
        <translation>%1 von %2 Schritten fehlgeschlagen:</translation>
    </message>
    <message>
        <source>Fixture slot on port %1</source>
        <translation>Prüfplatz an Anschluss %1</translation>
    </message>
    <message>
        <source>▶ Next scan</source>
        <translation>▶ Nächster Scan</translation>
    </message>
    <message>
        <source>%1 takes the next scan</source>
        <translation>%1 nimmt den nächsten Scan</translation>
    </message>
    <message>
        <source>%v of %m steps</source>
        <translation>%v von %m Schritten</translation>
    </message>
    <message>
        <source>%1: progress</source>
        <translation>%1: Fortschritt</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Stop %1</source>
        <translation>%1 stoppen</translation>
    </message>
    <message>
        <source>Ready: scan a board&apos;s serial number</source>
        <translation>Bereit: Seriennummer einer Platine scannen</translation>
    </message>
    <message>
        <source>No adapter: %1 is not there. Plug it in; the slot is ready again as soon as it is back.</source>
        <translation>Kein Adapter: %1 ist nicht vorhanden. Stecken Sie ihn ein; der Platz ist wieder bereit, sobald er zurück ist.</translation>
    </message>
    <message>
        <source>%1: board %2</source>
        <translation>%1: Platine %2</translation>
    </message>
    <message>
        <source>Opening the port</source>
        <translation>Anschluss wird geöffnet</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Prüfung läuft</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3 failed</source>
        <translation>Schritt %1 von %2: %3 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3</source>
        <translation>Schritt %1 von %2: %3</translation>
    </message>
    <message>
        <source>Stopping: switching every relay off</source>
        <translation>Wird gestoppt: alle Relais werden ausgeschaltet</translation>
    </message>
    <message>
        <source>NOT CHECKED</source>
        <translation>NICHT GEPRÜFT</translation>
    </message>
    <message>
        <source>The port could not be opened: %1</source>
        <translation>Der Anschluss konnte nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>PASS</source>
        <translation>PASS</translation>
    </message>
    <message>
        <source>All %1 steps passed in %2 s</source>
        <translation>Alle %1 Schritte bestanden in %2 s</translation>
    </message>
    <message>
        <source>FAIL</source>
        <translation>FAIL</translation>
    </message>
    <message>
        <source>NO VERDICT</source>
        <translation>KEIN ERGEBNIS</translation>
    </message>
    <message>
        <source>The adapter went away during the check; the run is kept as aborted. Scan the board again once the adapter is back.</source>
        <translation>Der Adapter ist während der Prüfung verschwunden; der Lauf wird als abgebrochen gespeichert. Scannen Sie die Platine erneut, sobald der Adapter zurück ist.</translation>
    </message>
    <message>
        <source>STOPPED</source>
        <translation>GESTOPPT</translation>
    </message>
    <message>
        <source>Stopped after step %1 of %2: every relay is off and the run is kept as aborted.</source>
        <translation>Gestoppt nach Schritt %1 von %2: alle Relais sind aus, der Lauf wird als abgebrochen gespeichert.</translation>
    </message>
    <message>
        <source>Done: scan the next board&apos;s serial number</source>
        <translation>Fertig: Seriennummer der nächsten Platine scannen</translation>
    </message>
    <message>
        <source>%1: no verdict yet</source>
        <translation>%1: noch kein Ergebnis</translation>
    </message>
    <message>
        <source>%1: %2, board %3</source>
        <translation>%1: %2, Platine %3</translation>
    </message>
    <message>
        <source>%1: details</source>
        <translation>%1: Einzelheiten</translation>
    </message>
</context>
<context>
    <name>station::StationWindow</name>
    <message>
        <source>Relay board station %1</source>
        <translation>Relaisplatinen-Prüfstation %1</translation>
    </message>
    <message>
        <source>Enter: start the scanned serial  ·  Ctrl+1 … Ctrl+%1: choose the slot  ·  Esc: stop every run  ·  F5: today&apos;s figures  ·  Ctrl+O: operator</source>
        <translation>Enter: gescannte Seriennummer starten  ·  Strg+1 … Strg+%1: Platz wählen  ·  Esc: alle Läufe stoppen  ·  F5: heutige Zahlen  ·  Strg+O: Bediener</translation>
    </message>
    <message>
        <source>Records: %1</source>
        <translation>Aufzeichnungen: %1</translation>
    </message>
    <message>
        <source>Station %1</source>
        <translation>Station %1</translation>
    </message>
    <message>
        <source>Today&apos;s figures: reading the records</source>
        <translation>Heutige Zahlen: Aufzeichnungen werden gelesen</translation>
    </message>
    <message>
        <source>Records: none are kept (--no-record)</source>
        <translation>Aufzeichnungen: keine (--no-record)</translation>
    </message>
    <message>
        <source>Today&apos;s figures: none without records</source>
        <translation>Heutige Zahlen: keine ohne Aufzeichnungen</translation>
    </message>
    <message>
        <source>&amp;Operator:</source>
        <translation>&amp;Bediener:</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Bediener</translation>
    </message>
    <message>
        <source>Scan or type a serial number, then Enter</source>
        <translation>Seriennummer scannen oder eingeben, dann Enter</translation>
    </message>
    <message>
        <source>&amp;Serial number:</source>
        <translation>&amp;Seriennummer:</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>No serial number in what was scanned (only spaces, or a control character).</source>
        <translation>Im Gescannten ist keine Seriennummer (nur Leerzeichen oder ein Steuerzeichen).</translation>
    </message>
    <message>
        <source>%1 is not a serial number of this station (%2).</source>
        <translation>%1 ist keine Seriennummer dieser Station (%2).</translation>
    </message>
    <message>
        <source>%1 is already being checked in %2.</source>
        <translation>%1 wird bereits in %2 geprüft.</translation>
    </message>
    <message>
        <source>Type the operator&apos;s name first (Ctrl+O).</source>
        <translation>Geben Sie zuerst den Namen des Bedieners ein (Strg+O).</translation>
    </message>
    <message>
        <source>Every slot is busy or without its adapter: %1 was not started.</source>
        <translation>Jeder Platz ist belegt oder ohne Adapter: %1 wurde nicht gestartet.</translation>
    </message>
    <message>
        <source>%1 is still checking %2: wait for its verdict, or choose another slot (Ctrl+1 … Ctrl+%3).</source>
        <translation>%1 prüft noch %2: warten Sie auf das Ergebnis oder wählen Sie einen anderen Platz (Strg+1 … Strg+%3).</translation>
    </message>
    <message>
        <source>%1 has no adapter (%2): plug it in, or choose another slot.</source>
        <translation>%1 hat keinen Adapter (%2): stecken Sie ihn ein oder wählen Sie einen anderen Platz.</translation>
    </message>
    <message>
        <source>%1 started in %2.</source>
        <translation>%1 in %2 gestartet.</translation>
    </message>
    <message>
        <source>The next scan goes to %1.</source>
        <translation>Der nächste Scan geht an %1.</translation>
    </message>
    <message>
        <source>Stopping every run: the relays go off.</source>
        <translation>Alle Läufe werden gestoppt: die Relais gehen aus.</translation>
    </message>
    <message>
        <source>Today&apos;s figures cannot be read: %1</source>
        <translation>Die heutigen Zahlen können nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>first-pass yield %1 % (%2 of %3 boards)</source>
        <translation>Erstdurchlaufquote %1 % (%2 von %3 Platinen)</translation>
    </message>
    <message>
        <source>first-pass yield: no board has a verdict yet</source>
        <translation>Erstdurchlaufquote: noch keine Platine mit Ergebnis</translation>
    </message>
    <message>
        <source>Today — runs: %1, passed: %2, failed: %3, aborted or still running: %4; %5</source>
        <translation>Heute — Läufe: %1, bestanden: %2, fehlgeschlagen: %3, abgebrochen oder laufend: %4; %5</translation>
    </message>
</context>
</TS>
