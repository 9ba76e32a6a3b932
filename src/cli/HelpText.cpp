// SPDX-License-Identifier: MIT
#include "HelpText.h"

#include "TextWrap.h"

#include <QStringList>

// Builds the texts of --help and --version and the line after a usage error, from static functions
// that keep no state. command() picks a text by name and adds the options that apply to that
// command; general() joins the command list, all options and the exit statuses, and also answers
// for unknown names. Both pass the joined text through wrap() last, so lines are broken after
// translation, at the length the translated words really have.
QString HelpText::general() {
    // The pieces end in a newline of their own, so each single '\n' added between them makes one
    // blank line between sections.
    return wrap(
        tr("Usage: trellane-cli [--device SELECTOR] [--timeout-ms N] COMMAND [OPTIONS]\n"
           "\n"
           "Drives the 256-channel USB HID interface board (IDs 1234:0001) from the command "
           "line.\n"
           "\n"
           "Commands:\n"
           "  list      list every HID device and whether it is a board\n"
           "  set       send one image to the board and wait for its acknowledgment\n"
           "  get       print the next acknowledgment\n"
           "  watch     print every event of the board, one line each\n"
           "  selftest  test every channel and print a summary\n"
           "  latency   measure round trips from a command to its acknowledgment\n"
           "  history   list the self-tests kept in the results store\n"
           "\n") +
        globalOptions({}) + QLatin1Char('\n') + exitCodes() + QLatin1Char('\n') +
        tr("'trellane-cli COMMAND --help' describes one command.\n"));
}

// The name decides which lines appear. An empty name, as general() passes, gives all of them;
// "set" gives --device, --timeout-ms and --help; "watch" gives --device and --help; "list" and
// "history" give --help alone.
QString HelpText::globalOptions(const QString& command) {
    QString text = tr("Options:\n");
    // An empty name differs from both, so the general help gets this line too. history does take
    // --device, but there it filters stored runs instead of choosing a board to open, so its own
    // text describes it.
    if (command != QLatin1String("list") && command != QLatin1String("history"))
        text +=
            tr("  --device SELECTOR  the board to use: a hidraw path, serial:S or port:P (needed "
               "when several boards are plugged in; see list --selectors)\n");
    // Left out for the three commands whose usage line has no --timeout-ms. A new command gets the
    // line unless it is excluded here, so this condition and the usage lines in command() have to
    // change together.
    if (command.isEmpty() ||
        (command != QLatin1String("list") && command != QLatin1String("watch") &&
         command != QLatin1String("history")))
        text += tr("  --timeout-ms N     how long to wait for each acknowledgment (default 100)\n");
    text += tr("  -h, --help         show this help\n");
    // --version belongs to the program and not to a command, so only the general help lists it.
    if (command.isEmpty())
        text += tr("  --version          show the version\n");
    return text;
}

// The numbers are plain text, not taken from ExitCode, so a change to the codes the commands pass
// to finish() must be repeated here. 130 and 143 follow the shell convention of 128 plus the
// signal number: SIGINT is 2, SIGTERM is 15.
QString HelpText::exitCodes() {
    // One line per status: wrap() breaks it where the terminal needs, never mid-sentence.
    return tr("Exit status:\n"
              "  0    success (selftest: every channel is ok; watch: ended by its duration or "
              "Ctrl-C)\n"
              "  1    the board answered wrongly: a channel failed, or an acknowledgment did not "
              "match or did not come in time\n"
              "  2    usage error, or a report file that cannot be written\n"
              "  3    no board, several boards without --device, the board cannot be opened or "
              "was unplugged, or another program holds it (set, selftest, latency); for history, "
              "the store cannot be read; for selftest on several boards, one of them could not "
              "be tested (this outranks 1)\n"
              "  130  interrupted by Ctrl-C (143: SIGTERM); selftest gives the board its image "
              "back first, and latency prints what it measured\n");
}

// Names are compared exactly, case included. Each branch only sets the part peculiar to its
// command, and the shared options and the wrapping are added once at the end, so a new command
// needs just a branch here, a line in general() and a look at the conditions in globalOptions().
QString HelpText::command(const QString& name) {
    QString text;
    if (name == QLatin1String("list")) {
        // Descriptions are lined up by hand with spaces, and wrap() continues a long one under its
        // own column. A longer option name therefore means moving the descriptions of the whole
        // block, in translations as well.
        text = tr("Usage: trellane-cli list [--json | --selectors]\n"
                  "\n"
                  "Lists every HID device: path, VID:PID, version, serial number, product, "
                  "physical port, and whether it is a board.\n"
                  "\n"
                  "  --json       one JSON array of devices\n"
                  "  --selectors  the --device values of each board present, one a line\n");
    } else if (name == QLatin1String("set")) {
        // Worked example of the last line: channel 13 is bit 5 of byte 1, as 13 mod 8 is 5 and 13
        // div 8 is 1. With only that channel on, the --hex value starts with 0020 and the other
        // digits are 0. Channel 255 is bit 7 of byte 31.
        text = tr("Usage: trellane-cli set [--device SELECTOR] [--timeout-ms N] "
                  "(CHANNEL... | --all | --none | --hex HEX)\n"
                  "\n"
                  "Sends exactly that image as one report, then waits for the acknowledgment "
                  "that matches it. Exit status 1 when none comes in time.\n"
                  "\n"
                  "  CHANNEL    channels to switch on, 0 to 255, or ranges such as 8-15; every "
                  "other channel is off\n"
                  "  --all      every channel on\n"
                  "  --none     every channel off\n"
                  "  --hex HEX  the 64 bytes as 128 hex digits, byte 0 first\n"
                  "\n"
                  "Channel n is bit n mod 8 of byte n div 8.\n");
    } else if (name == QLatin1String("get")) {
        // The three names are the keys of the object GetCommand::onAcknowledged() writes; renaming
        // one there makes this text wrong.
        text = tr("Usage: trellane-cli get [--device SELECTOR] [--timeout-ms N] [--json]\n"
                  "\n"
                  "Waits up to --timeout-ms for the next acknowledgment and prints the channels "
                  "that are on, then its hex. Exit status 1 when none comes in time.\n"
                  "\n"
                  "  --json  one JSON object: channels, hex, timeUs\n");
    } else if (name == QLatin1String("watch")) {
        // The event kinds and the CSV header are repeated here as literal text for people who
        // parse the output, so they have to follow any change of the columns or kinds.
        text = tr("Usage: trellane-cli watch [--device SELECTOR] [--json | --csv] [--duration S]\n"
                  "\n"
                  "Prints one line per event until Ctrl-C or the end of the duration: monotonic "
                  "time in microseconds, kind (out, in, plug, unplug, error), the 64 bytes in "
                  "hex, and the channels that changed.\n"
                  "\n"
                  "  --json        one JSON object per line\n"
                  "  --csv         CSV with the header time_us,kind,hex,changed\n"
                  "  --duration S  stop after S seconds\n");
    } else if (name == QLatin1String("selftest")) {
        // The step counts can be checked by adding up: the full sequence is 1 all off, 256 walking
        // one, 256 walking zero, 1 all on and 2 checkerboards, 516 in all. The short one is 1 + 8
        // + 8 + 1 = 18, because 8 code bits are enough to number 256 channels. For the default
        // settle time, a median answer of 0.4 ms gives 1.2 ms, while 0.01 ms would give 0.03 ms
        // and is raised to 0.05 ms.
        text = tr("Usage: trellane-cli selftest [--device SELECTOR... | --all] [--timeout-ms N] "
                  "[--sequence full|short] [--settle-ms N] [--repeat N] [--json FILE] "
                  "[--junit FILE] [--csv FILE] [--output-dir DIR] [--keep] [--note TEXT] "
                  "[--note-for SELECTOR=TEXT...] [--store STORE | --no-store]\n"
                  "\n"
                  "Tests every channel and prints a summary. The full sequence sends all off, "
                  "walking one, walking zero, all on and the checkerboards 0x55 and 0xAA (516 "
                  "steps); the short one gives each channel its number as a code and sends all "
                  "off, the 8 code bits, their complements and all on (18 steps), then walking "
                  "steps over the channels a coupled one may follow. Both give the same diagnosis "
                  "for stuck channels and OR or AND couplings; a step left unanswered makes the "
                  "short sequence start over with the full one. Afterwards every channel is "
                  "switched off again.\n"
                  "\n"
                  "A step ends on an answer equal to its image, on a wrong answer once no further "
                  "report came for the settle time, or at --timeout-ms. A board whose contacts "
                  "settle slowly needs a settle time above their settling time.\n"
                  "\n"
                  "  --sequence S   full (default) or short\n"
                  "  --settle-ms N  how long a wrong answer must stay unchanged (default: three "
                  "times the median answer time, at least 0.05 ms)\n"
                  "  --repeat N     run the whole sequence N times\n"
                  "  --json FILE    write the JSON report\n"
                  "  --junit FILE   write a JUnit XML report, one test case per channel\n"
                  "  --csv FILE     write channel,status,coupled_with\n"
                  "  --keep         leave the board as the test left it\n"
                  "  --note TEXT    kept with the run in the store: a lot or work-order number\n"
                  "  --store STORE  record into STORE: a file, or postgresql://user@host:port/db "
                  "(default: store= in ~/.config/trellane/trellane.conf, else "
                  "~/.local/share/trellane/results.sqlite)\n"
                  "  --no-store     do not record the run\n"
                  "\n"
                  "A FILE of - writes to the standard output. Every run is recorded in the "
                  "results store, however it ends; a store that cannot be written is reported "
                  "on the error stream and in the JSON report (recorded, recordError), and "
                  "changes neither the reports nor the exit status.\n"
                  "\n"
                  "Several boards at once, side by side: --all, or --device given several "
                  "times.\n"
                  "  --all          test every board present\n"
                  "  --note-for SELECTOR=TEXT  this board's note instead of --note\n"
                  "  --output-dir DIR  also one JSON report per board in DIR, named after its "
                  "serial number (else its port), as trellaned's topics\n"
                  "\n"
                  "Each board is recorded with its own note. Its summary is printed as it ends, "
                  "each line led by its name, and a table of every board closes the run. --json "
                  "writes an array of one object per board, --junit one testsuite per board, "
                  "--csv a first column board. Exit status 3 when a board could not be tested "
                  "(not found, held by another program, unplugged before its test ended; each "
                  "is named), else 1 when one failed, else 0.\n");
    } else if (name == QLatin1String("history")) {
        // --channel and --summary stand as alternatives because they choose different views of the
        // same runs, while --since, --verdict and --device narrow the runs any view is made from.
        // No board has to be plugged in for any of them.
        text = tr("Usage: trellane-cli history [--device SELECTOR] [--since DATE] "
                  "[--verdict pass|fail] [--limit N] [--channel N | --summary] [--json | --csv] "
                  "[--store STORE]\n"
                  "\n"
                  "Lists the self-tests kept in the results store, newest first: run number, "
                  "start (UTC), board, result, faulty channels, median latency and note.\n"
                  "\n"
                  "  --device SELECTOR  only this board's runs: serial:S, port:P or a path\n"
                  "  --since DATE       runs started from DATE on (2026-12-01 or "
                  "2026-12-01T08:30:00, UTC)\n"
                  "  --verdict V        only passed (pass) or failed (fail) runs\n"
                  "  --limit N          the N newest runs\n"
                  "  --channel N        channel N's status in each run, and since when it "
                  "fails\n"
                  "  --summary          passes and failures per board\n"
                  "  --json             one JSON array\n"
                  "  --csv              CSV with a header line\n"
                  "  --store STORE      the store to read, as for selftest\n");
    } else if (name == QLatin1String("latency")) {
        // --timeout-ms is in the usage line but not among the options described here, since
        // globalOptions() adds its description; --count and --json are peculiar to this command
        // and so are described in the branch.
        text = tr("Usage: trellane-cli latency [--device SELECTOR] [--timeout-ms N] [--count N] "
                  "[--json]\n"
                  "\n"
                  "Sends N alternating images (default 100), each once the previous one was "
                  "acknowledged, and prints min, median, p99 and max of the round trips with a "
                  "histogram. Exit status 1 when an acknowledgment does not come in time.\n"
                  "\n"
                  "  --count N  the number of round trips\n"
                  "  --json     one JSON object: samples, lost, minMs, medianMs, p99Ms, maxMs\n");
    } else {
        // Returned directly because general() is already wrapped and has its own options section;
        // going on to the last line would add the options a second time.
        return general();
    }
    // text ends in a newline, so the extra one leaves a blank line before the options. name is one
    // of the known commands here, never empty, so only the options that apply to it are listed.
    return wrap(text + QLatin1Char('\n') + globalOptions(name));
}

// general() and command() leave width at its default of 79, which keeps a full line inside a
// terminal of 80 columns.
QString HelpText::wrap(const QString& text, int width) {
    return TextWrap::wrap(text, width);
}

// TRELLANE_VERSION has to be a narrow string literal and is read as Latin-1. The result is neither
// translated nor ended by a newline, unlike the help texts.
QString HelpText::version() {
    return QStringLiteral("trellane-cli %1").arg(QLatin1String(TRELLANE_VERSION));
}

// For "set" this gives: Try 'trellane-cli set --help' for more information. An empty name, when
// the error came before any command was known, points to the general help instead.
QString HelpText::hint(const QString& command) {
    const QString help = command.isEmpty() ? QStringLiteral("trellane-cli --help")
                                           : QStringLiteral("trellane-cli %1 --help").arg(command);
    return tr("Try '%1' for more information.").arg(help);
}
