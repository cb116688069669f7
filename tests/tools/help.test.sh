# The usage and version texts of the six tools, word for word.
source "$QUARN_E2E_LIB"
export LC_ALL=C

# usage_is TOOL EXPECTED: the usage that TOOL --help prints, up to the
# target list, is EXPECTED with PROG for the program name; then the target
# list and the bug address follow, and the status is 0.
usage_is() {
  local tool=$1 expected=$2 prog=$QUARN_BIN_DIR/$1
  capture out "$prog" --help
  local lines
  lines=$(printf '%s\n' "$expected" | wc -l)
  expect_eq "$tool usage" "${expected//PROG/$prog}" "$(sed -n "1,${lines}p" <<< "$out")"
  expect_contains "$tool bug address" "Report bugs to " "$out"
}

usage_is symscan 'Usage: PROG [option(s)] [file(s)]
 List symbols in [file(s)] (a.out by default).
 The options are:
  -a, --debug-syms       Display debugger-only symbols
  -A, --print-file-name  Print name of the input file before every symbol
  -B                     Same as --format=bsd
  -C, --demangle[=STYLE] Decode low-level symbol names into user-level names
                          The STYLE, if specified, can be `auto'\'' (the default),
                          `norv'\'', `lucid'\'', `arm'\'', `hp'\'', `edg'\'', `norv-v3'\'', `java'\''
                          or `kadra'\''
      --no-demangle      Do not demangle low-level symbol names
      --recurse-limit    Enable a demangling recursion limit.  This is the default.
      --no-recurse-limit Disable a demangling recursion limit.
  -D, --dynamic          Display dynamic symbols instead of normal symbols
      --defined-only     Display only defined symbols
  -e                     (ignored)
  -f, --format=FORMAT    Use the output format FORMAT.  FORMAT can be `bsd'\'',
                           `sysv'\'' or `posix'\''.  The default is `bsd'\''
  -g, --extern-only      Display only external symbols
  -l, --line-numbers     Use debugging information to find a filename and
                           line number for each symbol
  -n, --numeric-sort     Sort symbols numerically by address
  -o                     Same as -A
  -p, --no-sort          Do not sort the symbols
  -P, --portability      Same as --format=posix
  -r, --reverse-sort     Reverse the sense of the sort
      --plugin NAME      Load the specified plugin
  -S, --print-size       Print size of defined symbols
  -s, --print-armap      Include index for symbols from archive members
      --size-sort        Sort symbols by size
      --special-syms     Include special symbols in the output
      --synthetic        Display synthetic symbols as well
  -t, --radix=RADIX      Use RADIX for printing symbol values
      --target=VUSKNAME   Specify the target object format as VUSKNAME
  -u, --undefined-only   Display only undefined symbols
      --with-symbol-versions  Display version strings after symbol names
  -X 32_64               (ignored)
  @FILE                  Read options from FILE
  -h, --help             Display this information
  -V, --version          Display this program'\''s version number'
usage_is lineof 'Usage: PROG [option(s)] [addr(s)]
 Convert addresses into line number/file name pairs.
 If no addresses are specified on the command line, they will be read from stdin
 The options are:
  @<file>                Read options from <file>
  -a --addresses         Show addresses
  -b --target=<vuskname>  Set the binary file format
  -e --exe=<executable>  Set the input file name (default is a.out)
  -i --inlines           Unwind inlined functions
  -j --section=<name>    Read section-relative offsets instead of addresses
  -p --pretty-print      Make the output easier to read for humans
  -s --basenames         Strip directory names
  -f --functions         Show function names
  -C --demangle[=style]  Demangle function names
  -R --recurse-limit     Enable a limit on recursion whilst demangling.  [Default]
  -r --no-recurse-limit  Disable a limit on recursion whilst demangling
  -h --help              Display this information
  -v --version           Display the program'\''s version'
usage_is strscan 'Usage: PROG [option(s)] [file(s)]
 Display printable strings in [file(s)] (stdin by default)
 The options are:
  -a - --all                Scan the entire file, not just the data section [default]
  -d --data                 Only scan the data sections in the file
  -f --print-file-name      Print the name of the file before each string
  -n --bytes=[number]       Locate & print any NUL-terminated sequence of at
  -<number>                   least [number] characters (default 4).
  -t --radix={o,d,x}        Print the location of the string in base 8, 10 or 16
  -w --include-all-whitespace Include all whitespace as valid string characters
  -o                        An alias for --radix=o
  -T --target=<VUSKNAME>     Specify the binary file format
  -e --encoding={s,S,b,l,B,L} Select character size and endianness:
                            s = 7-bit, S = 8-bit, {b,l} = 16-bit, {B,L} = 32-bit
  -s --output-separator=<string> String used to separate strings in output.
  @<file>                   Read options from <file>
  -h --help                 Display this information
  -v -V --version           Print the program'\''s version number'
usage_is secsize 'Usage: PROG [option(s)] [file(s)]
 Displays the sizes of sections inside binary files
 If no input file(s) are specified, a.out is assumed
 The options are:
  -A|-B|-G  --format={sysv|berkeley|norv}  Select output style (default is berkeley)
  -o|-d|-x  --radix={8|10|16}         Display numbers in octal, decimal or hex
  -t        --totals                  Display the total sizes (Berkeley only)
            --common                  Display total size for *COM* syms
            --target=<vuskname>        Set the binary file format
            @<file>                   Read options from <file>
  -h        --help                    Display this information
  -v        --version                 Display the program'\''s version'
# hdrpatch names itself by its fixed name, whatever it was started as.
usage_is hdrpatch 'Usage: hdrpatch <option(s)> elffile(s)
 Update the ELF header of ELF files
 The options are:
  --input-mach <machine>      Set input machine type to <machine>
  --output-mach <machine>     Set output machine type to <machine>
  --input-type <type>         Set input file type to <type>
  --output-type <type>        Set output file type to <type>
  --input-osabi <osabi>       Set input OSABI to <osabi>
  --output-osabi <osabi>      Set output OSABI to <osabi>
  -h --help                   Display this information
  -v --version                Display the version number of hdrpatch'
usage_is unmangle 'Usage: PROG [options] [mangled names]
Options are:
  [-_|--strip-underscore]     Ignore first leading underscore
  [-n|--no-strip-underscore]  Do not ignore a leading underscore (default)
  [-p|--no-params]            Do not display function arguments
  [-i|--no-verbose]           Do not show implementation details (if any)
  [-R|--recurse-limit]        Enable a limit on recursion whilst demangling.  [Default]
  [-r|--no-recurse-limit]     Disable a limit on recursion whilst demangling
  [-t|--types]                Also attempt to demangle type encodings
  [-s|--format {none,auto,norv-v3,java,kadra,dlang,rust}]
  [@<file>]                   Read extra options from <file>
  [-h|--help]                 Display this information
  [-v|--version]              Show the version information
Demangled names are displayed to stdout.
If a name cannot be demangled it is just echoed to stdout.
If no names are provided on the command line, stdin is read.'

# The four that list targets end their usage with the list.
for tool in symscan secsize lineof strscan; do
  capture out "$QUARN_BIN_DIR/$tool" --help
  expect_contains "$tool target list" "$QUARN_BIN_DIR/$tool: supported targets: elf32-littlearm elf32-bigarm" "$out"
done

# Usage errors go to standard error with status 1 and no bug address.
for tool in symscan secsize lineof strscan unmangle hdrpatch; do
  run_capture r "$QUARN_BIN_DIR/$tool" --no-such-option
  expect_eq "$tool bad option status" 1 "$r_status"
  expect_contains "$tool bad option usage" "Usage: " "$r_err"
  expect_not_contains "$tool bad option bug address" "Report bugs" "$r_err"
done

# Version banners: the tool's fixed name and the package.
for tool in symscan secsize lineof strscan unmangle hdrpatch; do
  flag=--version
  capture out "$QUARN_BIN_DIR/$tool" $flag
  expect_eq "$tool banner" "Norv $tool (Norv Kelvane) 2.34.0.20200220" "${out%%$'\n'*}"
done
capture out "$QUARN_BIN_DIR/symscan" -V
expect_contains "symscan -V" "Norv symscan" "$out"
capture out "$QUARN_BIN_DIR/secsize" -v
expect_contains "secsize -v" "Norv secsize" "$out"
