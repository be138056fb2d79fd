#include "common/usage.h"

#include <cstdio>

#include "common/run_state.h"

namespace rowcast {

namespace {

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

}  // namespace

void print_usage(RunState& run) {
  for (const char* line : kUsage) std::fprintf(run.out, "%s\n", line);
}

}  // namespace rowcast
