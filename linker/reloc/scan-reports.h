// Reports the relocation scanners of several backends make alike.
#ifndef QUARN_LINKER_RELOC_SCAN_REPORTS_H
#define QUARN_LINKER_RELOC_SCAN_REPORTS_H

namespace quarn
{

class Global_symbol;
class Relobj;

// A relocation type the scanner has no use for, against a local symbol of
// OBJECT or against GSYM; and a type only the loader takes (COPY,
// GLOB_DAT and the like), met in an object file.
void report_unsupported_local_reloc(const Relobj* object, unsigned int r_type);
void report_unsupported_global_reloc(const Relobj* object, unsigned int r_type,
                                     const Global_symbol* gsym);
void report_unexpected_reloc(const Relobj* object, unsigned int r_type);

// A dynamic relocation the loader does not handle, reported once per
// scanner (that is, per relocation section) however often it comes.
class Non_pic_report
{
 public:
  // Reports that OBJECT needs such a relocation of R_TYPE, the number in
  // the message when NAME_TYPE.
  void report(Relobj* object, unsigned int r_type, bool name_type);

 private:
  bool reported_ = false;
};

// A reference of type RELOC_NAME to GSYM, whose value is only known at run
// time, that position-dependent code cannot take through a dynamic
// relocation or a copy of the symbol.
void report_position_dependent_reference(Relobj* object, const char* reloc_name,
                                         const Global_symbol* gsym);

// For a relocation of R_TYPE against an IFUNC symbol, whose scanner
// reference flags are FLAGS (4 marking a thread-local reference):
// whether the symbol needs a PLT entry. A TLS reference is reported.
bool ifunc_reloc_needs_plt(Relobj* object, unsigned int r_type, int flags);

} // namespace quarn

#endif // QUARN_LINKER_RELOC_SCAN_REPORTS_H
