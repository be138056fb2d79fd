/*
 * Prints two fixed texts, the short usage and the longer help, on the run's output stream. Each
 * text is a constant array with one string literal per printed line, and each function walks its
 * own array in order, ending every line with a newline. The arrays are private to this unit, so
 * the texts are reached only through the two functions. Both take just the output stream from the
 * run state and change none of its fields, so a call in the middle of a script leaves the open
 * table, the settings and the reader's place as they were.
 */
#include "common/usage.h"

#include <cstdio>

#include "common/run_state.h"

namespace rowcast {

namespace {

// One entry is one output line without its newline, which print_usage adds. The comma after each
// entry matters: without it two neighbouring literals join into one line, and this is no error.
// The array takes its length from the list, so no count here changes with it, but the header's
// comment speaks of 22 lines. The lines that look empty hold one space, which is printed too. Tabs
// go out unexpanded, so the option columns line up by the tab stops of whatever shows them.
constexpr const char* kUsage[] = {
    "ROWCAST (tm) v. 1.11",
    "Creates, and captures external program output in, dBase III .DBF files",
    " ",
    "-T : trim blank lines \t -B[n] : detab to n spaces      -D[D]<del> : delims",
    "-E : empty DBF file \t -K<n> : skip n lines \t\t-V : verbose",
    "-S : safer (and slower)\t -3 : make dBase 3, not Plus    -G<str> : ignore str",
    "-I<file> : take input from file instead of from stdin\t-U : no backup",
    "-F<file> : make DBF file from script file\t\t-N : empty num field<>0",
    " ",
    "dir | rowcast -v-t name,c,8 ext,c,3 size,n,8 date,d time,c,6 dir",
    "  (creates dBase file DIR.DBF from output of DOS directory)",
    "rowcast -s -irowcast.txt doc  (DOC.DBF, char field DOC, 78 wide, safe,",
    "  input from rowcast.txt)",
    "rowcast -finvoice.def  (makes DBF from commands in script invoice.def)",
    "run rowcast -v-s -b4 test < rowcast  (makes TEST.DBF from",
    "  rowcast, verbose & safe, 4 spaces per detab)",
    " ",
    "Some script commands: #file <dbffile>, #close <dbffile>, #input <filename>,",
    "  #echo <msg>, #inline [until #end], #wait, #help, #safe, #verbose, #empty,",
    "  #run <dos cmd>, #delim <input delims>, #quit, #pipe <cmd>, #skip <lines>",
    "To specify fields: <name>,<type>,<size>,[decimals]",
    " ",
};

// The help for --help: what a Linux user types, every option letter and
// every script command on a line of its own, and examples that work as written.
constexpr const char* kHelp[] = {
    "Usage: rowcast [OPTION]... [FIELD]... TABLE",
    "       rowcast [OPTION]... -FSCRIPT [TABLE]",
    "       rowcast --help | --version",
    "Makes the dBase III table TABLE from the lines of standard input (.DBF is added",
    "when the part after the last '/' holds no dot): each line is one record, cut",
    "into values at blanks, tabs, commas and '@'.",
    "FIELD is NAME,TYPE,WIDTH[,DECIMALS], TYPE one of C (text, 1 to 253 bytes), N",
    "(number, 1 to 19), D (date), L (logical) or M (memo, text kept only with -M).",
    "Without fields each whole line goes into one text field, 78 wide. Options are",
    "letters after '-' or '/' in either case (-v-t); B C D F G I K Q Y take the rest",
    "of their word as argument. Any of -B -G -K -S -T -V makes every read drop its",
    "first line. The table on disk is complete after each write of records and",
    "whenever input waits, so a killed run leaves the records of its last write.",
    "",
    "Options:",
    "  -3        dBase III header: a 0 byte after the header terminator",
    "  -B[N]     detab: expand tabs to N spaces (8 when N is 0 or missing)",
    "  -C[NAME]  write TABLE.CPG naming the text encoding (UTF-8); cut UTF-8 whole;",
    "            a DOS or Windows code page (cp437, IBM850, windows-1252, 1251) is",
    "            also named in header byte 29",
    "  -D[D]DEL  delimiters: -dDEL adds, -ddDEL replaces, -d restores (see manual)",
    "  -E        empty table: create the table and its fields, read no lines",
    "  -FSCRIPT  read fields and #commands from SCRIPT (.DEF added when no dot)",
    "  -GSTR     ignore the lines that hold STR",
    "  -IFILE    read the lines from FILE instead of standard input",
    "  -KN       skip the first N lines of every read (at least the first)",
    "  -M        store memo text in TABLE.DBT; the record holds its block number",
    "  -N        store an empty number as asterisks instead of 0",
    "  -Q[PIECE] CSV: cut at the one delimiter PIECE names (a comma; -Q59 is ';',",
    "            -Qt a tab); empty cells kept, \"quoted, \"\"cells\"\"\" whole over lines",
    "  -R        the last field takes the rest of the line, blanks and all",
    "  -S        safe: the table is complete on disk every 8 records (slower)",
    "  -T        trim: drop empty lines",
    "  -U        no backup: replace older files without keeping a .BAK",
    "  -V        verbose: list the fields and echo the lines read",
    "  -X        whole-line mode: each line goes whole into the first field",
    "  -Y[ORDER] date order, as #date: -Yansi reads 2026-12-30, -Y is month first",
    "  -Z        blanks (read as null) for no number, no day of the calendar, no T/F",
    "",
    "Script commands (a line that begins with #; any prefix of the word will do):",
    "  #delim DEL     set the delimiters as -D does; none restores the default",
    "  #run CMD       run CMD; after a #pipe, read pipe.xyz into the table again",
    "  #echo TEXT     print TEXT",
    "  #file TABLE    close the open table and create TABLE",
    "  #close         close the open table",
    "  #input FILE    read FILE into the open table",
    "  #wait          wait for a key",
    "  #quit          close the open table and end the run",
    "  #help          print the short usage text",
    "  #empty         no read at the end of the run; safe from here on",
    "  #verbose       turn verbose on, or off when it is on",
    "  #safe          safe from here on",
    "  #detab N       expand tabs to N spaces (8)",
    "  #pipe CMD      run CMD and read its output, kept in pipe.xyz, into the table",
    "  #open TABLE    the same as #file",
    "  #list          list the fields of the open table",
    "  #date ORDER    date order: AMER m/d/y (the default), ANSI y/m/d, other d/m/y",
    "  #skip N        skip the first N lines of every read",
    "  #inline        read the lines after it in the script, up to #end, as data",
    "  #noparse STR   ignore the lines that hold STR",
    "",
    "Examples:",
    "  ls -l | rowcast -k1 perms,c,10 links,n,3 owner,c,8 group,c,8 size,n,12 files",
    "  printf 'caf\\303\\251 2.5\\ntea n/a\\n' | rowcast -c -z item,c,8 price,n,5,2 menu",
    "  df -P | rowcast -k1 fs,c,20 kb,n,12 used,n,12 free,n,12 pct,c,4 dir,c,40 df",
    "  rowcast -Q -k1 -iprices.csv item,c,20 qty,n,6 price,n,8,2 prices",
    "  ps aux | rowcast -R -k1 user,c,12 pid,n,8 cpu,n,5,1 mem,n,5,1 vsz,n,10",
    "    rss,n,10 tty,c,8 stat,c,6 start,c,8 time,c,8 command,c,200 procs",
    "",
    "See rowcast(1) for the whole reference.",
};

}  // namespace

// Each entry is passed as an argument of "%s\n", not as the format itself, so a percent sign added
// to the text would print as it stands. The stream is the one that carries messages and echoes, so
// the usage text keeps its place among them. Nothing is flushed here: the lines may wait in the
// stream's buffer until it is flushed.
void print_usage(RunState& run) {
  for (const char* line : kUsage) std::fprintf(run.out, "%s\n", line);
}

// Works as print_usage does, on the longer array, whose blank lines are empty strings and so print
// as a bare newline. Backslashes meant for the reader are doubled in the entries: caf\\303\\251
// comes out as caf\303\251, and \\n as a backslash and an n. The printf example can thus be typed
// as shown, and the user's printf turns the escapes into bytes. With single backslashes the help
// would hold those bytes itself and break the line at the \n.
void print_help(RunState& run) {
  for (const char* line : kHelp) std::fprintf(run.out, "%s\n", line);
}

}  // namespace rowcast
