// The ARM emulations: defaults, their own options and -z keywords, their
// help lines and the choice of built-in script.  Both byte orders share
// this one template.
#include "scriptlinker/emul/arm-emulation.h"

#include <getopt.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/alloc.h"
#include "scriptlinker/emul/builtin-scripts.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/needed.h"
#include "scriptlinker/output-hooks.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/select.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

// A null-terminated array of the names given with --exclude-libs, grown one entry at a time in
// handle_option. It stays null until the first such option, and arm_settings_reset sets it back to
// null. Each entry is the optarg pointer as handle_option received it.
const char** excluded_libraries;

namespace
{

// handle_option switches on these codes together with the short-option characters 'p', 'z' and
// 'P', so every code must differ from those. The codes run from 301 to 322, all below the ELF
// range that starts at 400.
enum arm_option_code {
  opt_thumb_entry = 301,
  opt_be8,
  opt_target1_rel,
  opt_target1_abs,
  opt_target2,
  opt_fix_v4bx,
  opt_use_blx,
  opt_vfp11_denorm_fix,
  opt_no_enum_size_warning,
  opt_pic_veneer,
  opt_fix_v4bx_interworking,
  opt_stub_group_size,
  opt_no_wchar_size_warning,
  opt_fix_cortex_a8,
  opt_no_fix_cortex_a8,
  opt_no_merge_exidx_entries,
  opt_fix_arm1176,
  opt_no_fix_arm1176,
  opt_long_plt,
  opt_fix_kq19p6xx,
  opt_cmse_implib,
  opt_in_implib,
};

// These codes run from 400 to 409, so they never collide with the ARM codes above or with
// single-character option codes.
enum elf_option_code {
  opt_disable_new_dtags = 400,
  opt_enable_new_dtags,
  opt_group,
  opt_eh_frame_hdr,
  opt_no_eh_frame_hdr,
  opt_exclude_libs,
  opt_hash_style,
  opt_build_id,
  opt_audit,
  opt_compress_debug,
};

// Every entry has a null flag pointer, so getopt_long returns the val field. "depaudit" and
// "no-pipeline-knowledge" return 'P' and 'p', so each long form reaches the same case as its short
// form. The all-zero last entry marks the end of the table, and add_options copies it along.
const option arm_long_options[] = {
    {"audit", required_argument, nullptr, opt_audit},
    {"Bgroup", no_argument, nullptr, opt_group},
    {"build-id", optional_argument, nullptr, opt_build_id},
    {"compress-debug-sections", required_argument, nullptr, opt_compress_debug},
    {"depaudit", required_argument, nullptr, 'P'},
    {"disable-new-dtags", no_argument, nullptr, opt_disable_new_dtags},
    {"enable-new-dtags", no_argument, nullptr, opt_enable_new_dtags},
    {"eh-frame-hdr", no_argument, nullptr, opt_eh_frame_hdr},
    {"no-eh-frame-hdr", no_argument, nullptr, opt_no_eh_frame_hdr},
    {"exclude-libs", required_argument, nullptr, opt_exclude_libs},
    {"hash-style", required_argument, nullptr, opt_hash_style},
    {"no-pipeline-knowledge", no_argument, nullptr, 'p'},
    {"thumb-entry", required_argument, nullptr, opt_thumb_entry},
    {"be8", no_argument, nullptr, opt_be8},
    {"target1-rel", no_argument, nullptr, opt_target1_rel},
    {"target1-abs", no_argument, nullptr, opt_target1_abs},
    {"target2", required_argument, nullptr, opt_target2},
    {"fix-v4bx", no_argument, nullptr, opt_fix_v4bx},
    {"fix-v4bx-interworking", no_argument, nullptr, opt_fix_v4bx_interworking},
    {"use-blx", no_argument, nullptr, opt_use_blx},
    {"vfp11-denorm-fix", required_argument, nullptr, opt_vfp11_denorm_fix},
    {"fix-kq19p6xx-629360", optional_argument, nullptr, opt_fix_kq19p6xx},
    {"no-enum-size-warning", no_argument, nullptr, opt_no_enum_size_warning},
    {"pic-veneer", no_argument, nullptr, opt_pic_veneer},
    {"stub-group-size", required_argument, nullptr, opt_stub_group_size},
    {"no-wchar-size-warning", no_argument, nullptr, opt_no_wchar_size_warning},
    {"fix-cortex-a8", no_argument, nullptr, opt_fix_cortex_a8},
    {"no-fix-cortex-a8", no_argument, nullptr, opt_no_fix_cortex_a8},
    {"no-merge-exidx-entries", no_argument, nullptr, opt_no_merge_exidx_entries},
    {"fix-arm1176", no_argument, nullptr, opt_fix_arm1176},
    {"no-fix-arm1176", no_argument, nullptr, opt_no_fix_arm1176},
    {"long-plt", no_argument, nullptr, opt_long_plt},
    {"cmse-implib", no_argument, nullptr, opt_cmse_implib},
    {"in-implib", required_argument, nullptr, opt_in_implib},
    {nullptr, 0, nullptr, 0},
};
// This counts the 34 real entries and leaves out the terminator. add_options reserves this count
// plus one, so the whole 35-element array, terminator included, fits exactly.
constexpr int arm_long_option_count = sizeof arm_long_options / sizeof arm_long_options[0] - 1;

// Starts from an all-zero record and sets only the non-zero defaults. fix_cortex_a8 and
// merge_exidx_entries start at -1, and the options only ever write 0 or 1, so -1 remains only when
// no option touched them. A stub group size of 1 is one of the values the help text describes as
// letting the linker choose.
arm_emulation_settings default_settings()
{
  arm_emulation_settings s = {};
  s.params.target2 = "got-rel";
  s.params.fix_cortex_a8 = -1;
  s.params.fix_arm1176 = 1;
  s.params.merge_exidx_entries = -1;
  s.stub_group_size = 1;
  return s;
}

// Indexed by the bool byte order: entry 0 is little-endian and entry 1 is big-endian. Each
// emulation therefore keeps its own options.
arm_emulation_settings settings[2] = {default_settings(), default_settings()};

// v & (v - 1) clears the lowest set bit, so the result is zero only when at most one bit is set.
// For example, 0x1000 & 0xfff = 0 passes, while 0x1800 & 0x17ff = 0x1000 fails. Zero also passes,
// since 0 & ~0 is 0.
bool is_power_of_two(uint64_t v) { return (v & (v - 1)) == 0; }

// A number read by strtoul with base 0; false when text follows it.
bool read_number(const char* text, uint64_t* value)
{
  // strtoull sets end to the first character it did not use. Base 0 accepts a 0x prefix for
  // hexadecimal and a leading 0 for octal.
  char* end = nullptr;
  *value = strtoull(text, &end, 0);
  // The number is accepted only when nothing follows it. "0x1000" gives 4096 and true, while "4k"
  // gives false. For empty text end stays at the start, so the result is true with a value of 0.
  return *end == '\0';
}

void handle_z_keyword(const char* word)
{
  // Returns the text after "key=" only when the word starts with the key immediately followed by
  // '='. "max-page-size=0x1000" gives "0x1000", while a bare "max-page-size" or a longer word
  // sharing the prefix gives null.
  auto value_of = [&](const char* key) -> const char* {
    size_t n = strlen(key);
    return strncmp(word, key, n) == 0 && word[n] == '=' ? word + n + 1 : nullptr;
  };
  const char* v;
  uint64_t n;
  // The tests run in order and the first match wins. A word matching none of them only produces
  // the warning at the end of the chain.
  if (strcmp(word, "defs") == 0)
    link_info.unresolved_in_objects = 3;
  else if (strcmp(word, "undefs") == 0)
    link_info.unresolved_in_objects = 1;
  else if (strcmp(word, "muldefs") == 0)
    link_info.allow_multiple_definition = true;
  else if ((v = value_of("max-page-size")) != nullptr) {
    // The value must be a whole number and a power of two. For example, "0x10000" is accepted and
    // "0x3000" is rejected.
    if (!read_number(v, &n) || !is_power_of_two(n))
      msg_error(_("%F%P: invalid maximum page size `%s'\n"), v);
    link_config.max_page_size = n;
  } else if ((v = value_of("common-page-size")) != nullptr) {
    if (!read_number(v, &n) || !is_power_of_two(n))
      msg_error(_("%F%P: invalid common page size `%s'\n"), v);
    link_config.common_page_size = n;
  } else if ((v = value_of("stack-size")) != nullptr) {
    if (!read_number(v, &n))
      msg_error(_("%F%P: invalid stack size `%s'\n"), v);
    // Zero is stored as all ones (0xffffffffffffffff); any other number is stored exactly as
    // written.
    link_info.stack_size = n == 0 ? ~uint64_t(0) : n;
  } else if (strcmp(word, "execstack") == 0) {
    // Each of execstack and noexecstack clears the other, so the two are never both set and the
    // later keyword wins.
    link_info.execstack = true;
    link_info.noexecstack = false;
  } else if (strcmp(word, "noexecstack") == 0) {
    link_info.noexecstack = true;
    link_info.execstack = false;
  } else if (strcmp(word, "globalaudit") == 0)
    link_info.dt_flags_1 |= 0x1000000;
  else if (strcmp(word, "global") == 0)
    link_info.dt_flags_1 |= 0x2;
  else if (strcmp(word, "initfirst") == 0)
    link_info.dt_flags_1 |= 0x20;
  else if (strcmp(word, "interpose") == 0)
    link_info.dt_flags_1 |= 0x400;
  else if (strcmp(word, "loadfltr") == 0)
    link_info.dt_flags_1 |= 0x10;
  else if (strcmp(word, "nodefaultlib") == 0)
    link_info.dt_flags_1 |= 0x800;
  else if (strcmp(word, "nodelete") == 0)
    link_info.dt_flags_1 |= 0x8;
  else if (strcmp(word, "nodlopen") == 0)
    link_info.dt_flags_1 |= 0x40;
  else if (strcmp(word, "nodump") == 0)
    link_info.dt_flags_1 |= 0x1000;
  else if (strcmp(word, "now") == 0) {
    // "now" sets a bit in both dt_flags and dt_flags_1.
    link_info.dt_flags |= 0x8;
    link_info.dt_flags_1 |= 0x1;
  } else if (strcmp(word, "lazy") == 0) {
    // Clears exactly the two bits that "now" sets, so whichever of "now" and "lazy" comes last
    // decides.
    link_info.dt_flags &= ~uint64_t(0x8);
    link_info.dt_flags_1 &= ~uint64_t(0x1);
  } else if (strcmp(word, "origin") == 0) {
    // Like "now", this sets a bit in both flag words. Nothing in this chain clears these bits
    // again.
    link_info.dt_flags |= 0x1;
    link_info.dt_flags_1 |= 0x80;
  } else if (strcmp(word, "combreloc") == 0)
    link_info.combreloc = true;
  else if (strcmp(word, "nocombreloc") == 0)
    link_info.combreloc = false;
  else if (strcmp(word, "nocopyreloc") == 0)
    link_info.nocopyreloc = true;
  else if (strcmp(word, "relro") == 0)
    link_info.relro = true;
  else if (strcmp(word, "norelro") == 0)
    link_info.relro = false;
  else if (strcmp(word, "separate-code") == 0)
    link_info.separate_code = true;
  else if (strcmp(word, "noseparate-code") == 0)
    link_info.separate_code = false;
  else if (strcmp(word, "common") == 0)
    link_info.common_symbol_type = 1;
  else if (strcmp(word, "nocommon") == 0)
    link_info.common_symbol_type = 2;
  else if (strcmp(word, "text") == 0)
    link_info.text_relocs_error = true;
  else if (strcmp(word, "notext") == 0 || strcmp(word, "textoff") == 0)
    link_info.text_relocs_error = false;
  else
    msg_error(_("%P: warning: -z %s ignored\n"), word);
}

// Holds only static members. table() gathers them into an emulation_hook_table, and the "Slot N"
// comments give their zero-based positions in that table. Every member reaches its own byte
// order's settings through s().
template <bool big_endian>
struct arm_emulation {
  // The bool converts to index 0 or 1 of settings.
  static arm_emulation_settings& s() { return settings[big_endian]; }

  // Writes shared global link state rather than the per-emulation record. relro is switched on
  // here, and -z norelro can turn it off.
  static void set_defaults()
  {
    lang_set_output_arch("arm");
    input_flags_now.allow_shared = 1;
    link_config.dynamic_link_supported = 1;
    link_info.check_relocs_early = true;
    link_info.relro = true;
  }

  // Relaxation is switched on for every output type except relocatable output, where the setting
  // is left unchanged.
  static void relaxation_default()
  {
    if (link_info.output_type != output_relocatable)
      link_info.relax = 1;
  }

  // The script always comes back as built-in text, never as a file name, hence *is_file is 0. The
  // chosen variant and the byte order select which text is returned.
  static const char* choose_builtin_script(int* is_file)
  {
    *is_file = 0;
    return builtin_script_text(choose_script_variant(), big_endian);
  }

  // short_count must be the length of the existing string. strcpy writes "pz:P:" (five characters
  // plus terminator, hence + 6) over the old terminator. The long table grows by the 34 ARM
  // entries plus the terminator, and the caller's pointers are replaced by the reallocated
  // buffers. The last two parameters are not used.
  static void add_options(int short_count, char** short_options, int long_count, option** long_options,
                          int, option**)
  {
    *short_options = static_cast<char*>(xrealloc(*short_options, short_count + 6));
    strcpy(*short_options + short_count, "pz:P:");
    *long_options = static_cast<option*>(
        xrealloc(*long_options, sizeof(option) * (long_count + arm_long_option_count + 1)));
    memcpy(*long_options + long_count, arm_long_options, sizeof arm_long_options);
  }

  // Reads getopt's optarg. Returning false from the default case tells the caller that the code is
  // not one of this emulation's.
  static bool handle_option(int code)
  {
    // p is a reference into the settings record, so every assignment through it changes that
    // record directly.
    arm_link_params& p = s().params;
    switch (code) {
    // The option is accepted and has no effect.
    case 'p':
      break;
    case 'z':
      handle_z_keyword(optarg);
      break;
    // --depaudit and -P both append here, as --audit does below. append_unique_path drops names
    // already listed.
    case 'P':
      append_unique_path(&s().depaudit, optarg);
      break;
    case opt_audit:
      append_unique_path(&s().audit, optarg);
      break;
    // Sets a dt_flags_1 bit and gives both unresolved-symbol policies the value that -z defs gives
    // objects.
    case opt_group:
      link_info.dt_flags_1 |= 0x4;
      link_info.unresolved_in_objects = 3;
      link_info.unresolved_in_shared_libs = 3;
      break;
    // The previous style is freed first, so only the last option counts. With no argument the
    // style is "sha1", "none" leaves it null, and any other text is copied.
    case opt_build_id:
      free(s().build_id_style);
      s().build_id_style = nullptr;
      if (optarg == nullptr)
        s().build_id_style = xstrdup("sha1");
      else if (strcmp(optarg, "none") != 0)
        s().build_id_style = xstrdup(optarg);
      break;
    // Names are compared case-insensitively. "zlib" and "zlib-gabi" give the same value.
    case opt_compress_debug:
      if (strcasecmp(optarg, "none") == 0)
        link_info.compress_debug_sections = 0;
      else if (strcasecmp(optarg, "zlib") == 0 || strcasecmp(optarg, "zlib-gabi") == 0)
        link_info.compress_debug_sections = 5;
      else if (strcasecmp(optarg, "zlib-norv") == 0)
        link_info.compress_debug_sections = 3;
      else
        msg_error(_("%F%P: invalid --compress-debug-sections option: `%s'\n"), optarg);
      break;
    case opt_disable_new_dtags:
      link_info.new_dtags = false;
      break;
    case opt_enable_new_dtags:
      link_info.new_dtags = true;
      break;
    case opt_eh_frame_hdr:
      link_info.eh_frame_hdr_kind = 1;
      break;
    case opt_no_eh_frame_hdr:
      link_info.eh_frame_hdr_kind = 0;
      break;
    // Counts the current entries, then makes room for one more plus the null terminator. After
    // "--exclude-libs a --exclude-libs b", the second call finds n = 1 and leaves {a, b, null}.
    case opt_exclude_libs: {
      int n = 0;
      while (excluded_libraries != nullptr && excluded_libraries[n] != nullptr)
        ++n;
      excluded_libraries = static_cast<const char**>(xrealloc(excluded_libraries, (n + 2) * sizeof(char*)));
      excluded_libraries[n] = optarg;
      excluded_libraries[n + 1] = nullptr;
      break;
    }
    // Both flags are cleared first, so a later --hash-style fully replaces an earlier one. "both"
    // sets the two flags together.
    case opt_hash_style:
      link_info.emit_sysv_hash = false;
      link_info.emit_norv_hash = false;
      if (strcmp(optarg, "sysv") == 0)
        link_info.emit_sysv_hash = true;
      else if (strcmp(optarg, "norv") == 0)
        link_info.emit_norv_hash = true;
      else if (strcmp(optarg, "both") == 0)
        link_info.emit_sysv_hash = link_info.emit_norv_hash = true;
      else
        msg_error(_("%F%P: invalid hash style `%s'\n"), optarg);
      break;
    case opt_thumb_entry:
      p.thumb_entry = optarg;
      break;
    case opt_be8:
      p.be8 = 1;
      break;
    // --target1-rel and --target1-abs write the same field, so the last one given wins.
    case opt_target1_rel:
      p.target1_rel = 1;
      break;
    case opt_target1_abs:
      p.target1_rel = 0;
      break;
    case opt_target2:
      p.target2 = optarg;
      break;
    // --fix-v4bx stores 1 and --fix-v4bx-interworking stores 2 in one field, so the last one given
    // wins.
    case opt_fix_v4bx:
      p.fix_v4bx = 1;
      break;
    case opt_fix_v4bx_interworking:
      p.fix_v4bx = 2;
      break;
    case opt_use_blx:
      p.use_blx = 1;
      break;
    // Maps "none", "scalar" and "vector" to 1, 2 and 3. Any other text is reported and leaves the
    // field as it was.
    case opt_vfp11_denorm_fix:
      if (strcmp(optarg, "none") == 0)
        p.vfp11_denorm_fix = 1;
      else if (strcmp(optarg, "scalar") == 0)
        p.vfp11_denorm_fix = 2;
      else if (strcmp(optarg, "vector") == 0)
        p.vfp11_denorm_fix = 3;
      else
        msg_error(_("%P: unrecognized VFP11 fix type '%s'\n"), optarg);
      break;
    // The argument is optional: a bare option or "default" stores 1, "none" stores 0 and "all"
    // stores 2.
    case opt_fix_kq19p6xx:
      if (optarg == nullptr || strcmp(optarg, "default") == 0)
        p.kq19p6xx_fix = 1;
      else if (strcmp(optarg, "none") == 0)
        p.kq19p6xx_fix = 0;
      else if (strcmp(optarg, "all") == 0)
        p.kq19p6xx_fix = 2;
      else
        msg_error(_("%P: unrecognized KQ19P6XX fix type '%s'\n"), optarg);
      break;
    case opt_no_enum_size_warning:
      p.no_enum_size_warning = 1;
      break;
    case opt_pic_veneer:
      p.pic_veneer = 1;
      break;
    // The value is signed and parsed with base 0, so "-4096" and "0x1000" both parse. Any trailing
    // text is reported.
    case opt_stub_group_size: {
      char* end = nullptr;
      s().stub_group_size = static_cast<int64_t>(strtoll(optarg, &end, 0));
      if (*end != '\0')
        msg_error(_("%F%P: invalid number `%s'\n"), optarg);
      break;
    }
    case opt_no_wchar_size_warning:
      p.no_wchar_size_warning = 1;
      break;
    case opt_fix_cortex_a8:
      p.fix_cortex_a8 = 1;
      break;
    case opt_no_fix_cortex_a8:
      p.fix_cortex_a8 = 0;
      break;
    case opt_no_merge_exidx_entries:
      p.merge_exidx_entries = 0;
      break;
    case opt_fix_arm1176:
      p.fix_arm1176 = 1;
      break;
    case opt_no_fix_arm1176:
      p.fix_arm1176 = 0;
      break;
    // Besides recording the choice, this tells the library at once.
    case opt_long_plt:
      s().long_plt = true;
      vusk_elf32_arm_use_long_plt();
      break;
    case opt_cmse_implib:
      p.cmse_implib = 1;
      break;
    // Only the name is kept here. create_output_sections opens the file later.
    case opt_in_implib:
      s().in_implib_name = optarg;
      break;
    default:
      return false;
    }
    return true;
  }

  // The help lines are marked with N_ and translated only when printed, through _().
  static void list_options(FILE* stream)
  {
    static const char* const lines[] = {
        N_("  --thumb-entry=<sym>         Set the entry point to be Thumb symbol <sym>\n"),
        N_("  --be8                       Output BE8 format image\n"),
        N_("  --target1-rel               Interpret R_ARM_TARGET1 as R_ARM_REL32\n"),
        N_("  --target1-abs               Interpret R_ARM_TARGET1 as R_ARM_ABS32\n"),
        N_("  --target2=<type>            Specify definition of R_ARM_TARGET2\n"),
        N_("  --fix-v4bx                  Rewrite BX rn as MOV pc, rn for ARMv4\n"),
        N_("  --fix-v4bx-interworking     Rewrite BX rn branch to ARMv4 interworking veneer\n"),
        N_("  --use-blx                   Enable use of BLX instructions\n"),
        N_("  --vfp11-denorm-fix          Specify how to fix VFP11 denorm erratum\n"),
        N_("  --fix-kq19p6xx-629360      Specify how to fix KQ19P6XX 629360 erratum\n"),
        N_("  --no-enum-size-warning      Don't warn about objects with incompatible\n"
           "                                enum sizes\n"),
        N_("  --no-wchar-size-warning     Don't warn about objects with incompatible\n"
           "                                wchar_t sizes\n"),
        N_("  --pic-veneer                Always generate PIC interworking veneers\n"),
        N_("  --long-plt                  Generate long .plt entries\n"
           "                              to handle large .plt/.got displacements\n"),
        N_("  --cmse-implib               Make import library to be a secure gateway import\n"
           "                                library as per ARMv8-M Security Extensions\n"),
        N_("  --in-implib                 Import library whose symbols address must\n"
           "                                remain stable\n"),
        N_("  --stub-group-size=N         Maximum size of a group of input sections that\n"
           "                                can be handled by one stub section.  A negative\n"
           "                                value locates all stubs after their branches\n"
           "                                (with a group size of -N), while a positive\n"
           "                                value allows two groups of input sections, one\n"
           "                                before, and one after each stub section.\n"
           "                                Values of +/-1 indicate the linker should\n"
           "                                choose suitable defaults.\n"),
        N_("  --[no-]fix-cortex-a8        Disable/enable Cortex-A8 Thumb-2 branch erratum fix\n"),
        N_("  --no-merge-exidx-entries    Disable merging exidx entries\n"),
        N_("  --[no-]fix-arm1176          Disable/enable ARM1176 BLX immediate erratum fix\n"),
    };
    for (const char* line : lines)
      fputs(_(line), stream);
  }

  // Returns null until create_output_sections has stored the stub statement. stub_file is kept as
  // void* and cast back to the statement type here.
  static vusk* stub_lib() { return s().stub_file != nullptr ? lib_of(static_cast<input_file_stmt*>(s().stub_file)) : nullptr; }

  // Reports an internal error naming this emulation, the source line and the function. Because it
  // never returns, callers need no code after it.
  [[noreturn]] static void unit_error(int line, const char* function)
  {
    internal_abort(big_endian ? "earmelfb_linux_eabi" : "earmelf_linux_eabi", line, function);
  }

  // Slot 14: the stub file and the backend's settings, before the inputs
  // are opened.
  static void create_output_sections()
  {
    // Output is allowed only when the target name contains "arm".
    if (strstr(output_file->target->name, "arm") == nullptr)
      msg_error(_("%F%P: error: cannot change output format whilst linking %s binaries\n"), "ARM");
    // The import library is opened with the output target's name and must be an object file. It
    // goes into params before vusk_elf32_arm_set_target_params, so the backend receives it along
    // with the other settings.
    if (s().in_implib_name != nullptr) {
      vusk* implib = vusk_openr(s().in_implib_name, lang_output_target_name());
      if (implib == nullptr)
        msg_error(_("%F%P: %s: can't open: %E\n"), s().in_implib_name);
      if (!vusk_check_format(implib, vusk_object))
        msg_error(_("%F%P: %s: not a relocatable file: %E\n"), s().in_implib_name);
      s().params.in_implib = implib;
    }
    vusk_elf32_arm_set_target_params(output_file, &library_link, &s().params);
    // The push and pop make the fake input statement land in script_statements rather than in
    // whichever list is current.
    push_stat_ptr(&script_statements);
    input_file_stmt* stub = stmt_add_input_file("linker stubs", input_fake, nullptr);
    pop_stat_ptr();
    // The stub library is marked as linker-created, tied to its statement and flagged as loaded.
    // Storing it in s().stub_file comes before the glue and interworking calls, because stub_lib()
    // returns null until that is done.
    vusk* lib = vusk_create("linker stubs", output_file);
    if (lib == nullptr)
      msg_error(_("%F%P: can not create VUSK: %E\n"));
    lib->flags |= VUSK_LINKER_CREATED;
    stub->file = file_ref(lib);
    stub->flags.is_loaded = 1;
    s().stub_file = stub;
    lang_add_loaded_file(stub);
    vusk_elf32_arm_add_glue_sections_to_vusk(lib, &library_link);
    vusk_elf32_arm_get_vusk_for_interworking(lib, &library_link);
  }

  // The handles of the sections the library made follow their sizes.
  static void sync_made_sections()
  {
    // Copies size and alignment from each section the library created to its section_ref handle.
    // An excluded section gets size 0, so layout reserves no room for it. With no stub library the
    // loop does nothing.
    vusk* lib = stub_lib();
    for (vusk_section* sec = lib != nullptr ? lib->sections : nullptr; sec != nullptr; sec = sec->next) {
      section_ref* ref = section_ref_of(sec);
      ref->size = (sec->flags & SEC_EXCLUDE) != 0 ? 0 : sec->size;
      ref->alignment_power = sec->alignment_power;
    }
  }

  // Slot 9.
  static void before_allocation()
  {
    // The erratum and byte-swap choices are passed to the library before the per-file scans that
    // rely on them.
    vusk_elf32_arm_set_byteswap_code(&library_link, s().params.be8);
    vusk_elf32_arm_set_vfp11_fix(output_file, &library_link);
    vusk_elf32_arm_set_kq19p6xx_fix(output_file, &library_link);
    vusk_elf32_arm_set_cortex_a8_fix(output_file, &library_link);
    vusk_elf32_arm_keep_private_stub_output_sections(&library_link);
    for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
      vusk* lib = lib_of(f);
      if (lib == nullptr)
        continue;
      // The || chain stops at a file's first failing step and skips its remaining steps. The
      // message names that file, and the loop goes on to the next one.
      if (!vusk_elf32_arm_init_maps(lib) || !vusk_elf32_arm_process_before_allocation(lib, &library_link) ||
          !vusk_elf32_arm_vfp11_erratum_scan(lib, &library_link) ||
          !vusk_elf32_arm_kq19p6xx_erratum_scan(lib, &library_link))
        msg_error(_("%P: errors encountered processing file %s\n"), lib->filename);
    }
    // Interworking sections are sized only after every file has been scanned. sync_made_sections
    // then passes their sizes on to layout.
    vusk_elf32_arm_allocate_interworking_sections(&library_link);
    sync_made_sections();
    kestrinelf_before_allocation(s().audit, s().depaudit, nullptr);
  }

  // Recomputes layout from scratch: it refreshes the made sections' sizes, resets the region
  // positions, sizes all sections and syncs the results back.
  static void relayout()
  {
    sync_made_sections();
    reset_region_positions();
    size_all_sections(true);
    sync_sections();
  }

  // Passed to elf32_arm_size_stubs, which can call it between passes. It leaves need_layout at -1,
  // and after_allocation sets it back to 0 at the end.
  static void relayout_callback()
  {
    relayout();
    s().need_layout = -1;
  }

  // Returns the output section's vma plus the offset within it, or 0 when the section has no
  // output section. The const_cast is there only because section_ref_of takes a non-const pointer.
  static uint64_t output_address(const vusk_section* sec)
  {
    const section_ref* ref = section_ref_of(const_cast<vusk_section*>(sec));
    return ref->output_section != nullptr ? ref->output_section->vma + ref->output_offset : 0;
  }

  // stmt_walk calls this for every statement. It passes the library each input section, in
  // statement order, that lands in a non-absolute output section of output_file. Excluded sections
  // and those of symbols-only files are skipped.
  static void collect_stub_sections(stmt* st)
  {
    if (st->kind != stmt_input_section)
      return;
    section_ref* ref = reinterpret_cast<input_section_stmt*>(st)->section;
    vusk_section* sec = ref->lib;
    if (sec == nullptr || (sec->flags & SEC_EXCLUDE) != 0 || sec->output_section == nullptr ||
        vusk_is_abs_section(sec->output_section))
      return;
    auto* input = static_cast<input_file_stmt*>(sec->owner->usrdata);
    if (input != nullptr && input->flags.symbols_only)
      return;
    if (sec->output_section->owner == output_file)
      elf32_arm_next_input_section(&library_link, sec);
  }

  // Puts LIST's statements after the input-section statement of AFTER
  // within LIST_TO_SEARCH or its nested lists; false when it is not there.
  static bool insert_after_section(stmt_list* list, stmt_list* search, const vusk_section* after)
  {
    // place walks the next links of search. list->tail points at the last new statement's next
    // field, so the splice sets that field to st->next and then points st at list->head. If st was
    // last in search, search's tail becomes list's tail.
    for (stmt** place = &search->head; *place != nullptr; place = &(*place)->next) {
      stmt* st = *place;
      switch (st->kind) {
      case stmt_input_section:
        if (reinterpret_cast<input_section_stmt*>(st)->section->lib == after) {
          *list->tail = st->next;
          if (st->next == nullptr)
            search->tail = list->tail;
          st->next = list->head;
          return true;
        }
        break;
      case stmt_group:
        if (insert_after_section(list, &reinterpret_cast<group_stmt*>(st)->children, after))
          return true;
        break;
      case stmt_output_section:
        if (insert_after_section(list, &reinterpret_cast<output_section_stmt*>(st)->children, after))
          return true;
        break;
      case stmt_section_selector:
        if (insert_after_section(list, &reinterpret_cast<section_selector_stmt*>(st)->children, after))
          return true;
        break;
      // Constructor statements live in the global constructor_statements list, so that list is
      // searched instead of a child list.
      case stmt_constructors:
        if (insert_after_section(list, &constructor_statements, after))
          return true;
        break;
      case stmt_address:
      case stmt_assignment:
      case stmt_data:
      case stmt_fill:
      case stmt_input_file:
      case stmt_output_file:
      case stmt_padding:
      case stmt_reloc:
      case stmt_target:
      case stmt_object_symbols:
        break;
      // Any statement kind not listed aborts through unit_error.
      default:
        unit_error(__LINE__, __func__);
      }
    }
    return false;
  }

  // Called back while stubs are sized. It creates a code section in the stub library and finds the
  // output-section statement through the output section's userdata. If any step fails, the error
  // is reported and the result is null.
  static vusk_section* add_stub_section(const char* name, vusk_section* output_section, vusk_section* after,
                                        unsigned alignment_power)
  {
    vusk* lib = stub_lib();
    vusk_section* sec = lib != nullptr ? vusk_make_section_with_flags(lib, name,
                                                                      SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE |
                                                                          SEC_HAS_CONTENTS | SEC_KEEP |
                                                                          SEC_LINKER_CREATED)
                                       : nullptr;
    auto* os = sec != nullptr ? static_cast<output_section_stmt*>(output_section->userdata) : nullptr;
    if (os != nullptr) {
      sec->alignment_power = alignment_power;
      stmt_list list;
      stmt_list_init(&list);
      attach_input_section(&list, sec, nullptr, os);
      if (list.head != nullptr) {
        // When no section to follow is given, or it is not found, the new statement is appended at
        // the end of the output section's children.
        if (after == nullptr || !insert_after_section(&list, &os->children, after)) {
          *os->children.tail = list.head;
          os->children.tail = list.tail;
        }
        return sec;
      }
    }
    msg_error(_("%X%P: can not make stub section: %E\n"));
    return nullptr;
  }

  // Slot 6.
  static void after_allocation()
  {
    // Gathers executable PROGBITS sections from regular object files only: dynamic objects,
    // executables and symbols-only inputs are skipped.
    sync_sections();
    std::vector<vusk_section*> code;
    code.reserve(10);
    for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
      vusk* lib = lib_of(f);
      if (lib == nullptr || (lib->flags & (VUSK_DYNAMIC | VUSK_EXEC_P)) != 0 || f->flags.symbols_only)
        continue;
      for (vusk_section* sec = lib->sections; sec != nullptr; sec = sec->next)
        if (sec->output_section != nullptr && !vusk_is_abs_section(sec->output_section) &&
            sec->elf_type == 1 /* SHT_PROGBITS */ && (sec->elf_flags & 0x4 /* SHF_EXECINSTR */) != 0 &&
            (sec->flags & SEC_EXCLUDE) == 0)
          code.push_back(sec);
    }
    // Each address once, not once per comparison.
    std::vector<std::pair<uint64_t, vusk_section*>> by_address;
    by_address.reserve(code.size());
    for (vusk_section* sec : code)
      by_address.emplace_back(output_address(sec), sec);
    // stable_sort keeps the gathering order for equal addresses. Addresses 0x8100, 0x8000 and
    // 0x8000 come out as the two 0x8000 sections in their original order, then 0x8100.
    std::stable_sort(by_address.begin(), by_address.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < code.size(); ++i)
      code[i] = by_address[i].second;
    // need_layout is set to 1 whenever the exidx fix or the .eh_frame/.stab edit changed
    // something.
    if (elf32_arm_fix_exidx_coverage(code.data(), static_cast<unsigned>(code.size()), &library_link,
                                     s().params.merge_exidx_entries))
      s().need_layout = 1;
    // A negative result is an error; a positive result means sections changed.
    int discarded = vusk_elf_discard_info(output_file, &library_link);
    if (discarded < 0) {
      msg_error(_("%X%P: .eh_frame/.stab edit: %E\n"));
      return;
    }
    if (discarded > 0)
      s().need_layout = 1;
    // Stubs are made only for non-relocatable output with a stub file. Any pending relayout runs
    // first, so sizing sees current addresses.
    if (s().stub_file != nullptr && link_info.output_type != output_relocatable) {
      if (s().need_layout == 1) {
        relayout();
        s().need_layout = 0;
      }
      // A negative result is an error, and 0 means no stub sizing is needed. Only a positive
      // result leads to the statement walk and stub sizing.
      int lists = elf32_arm_setup_section_lists(output_file, &library_link);
      if (lists < 0) {
        msg_error(_("%X%P: could not compute sections lists for stub generation: %E\n"));
        return;
      }
      if (lists > 0) {
        stmt_walk(collect_stub_sections);
        if (!elf32_arm_size_stubs(output_file, stub_lib(), &library_link, s().stub_group_size, add_stub_section,
                                  relayout_callback)) {
          msg_error(_("%X%P: can not size stub section: %E\n"));
          return;
        }
      }
    }
    // The program headers' room follows the segments the output now needs;
    // the last sizing pass accounts for it.
    sync_made_sections();
    // Segments are mapped after stubs are sized, and sync_sections then records the final sizes
    // before need_layout is cleared.
    kestrinelf_map_segments(true);
    sync_sections();
    s().need_layout = 0;
  }

  // True for a defined or weak-defined symbol whose section is absolute, or is mapped to an output
  // section that is not absolute.
  static bool defined_with_output(vusk_link_hash_entry* h)
  {
    return h != nullptr && (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak) &&
           h->u.def.section != nullptr &&
           (vusk_is_abs_section(h->u.def.section) || (h->u.def.section->output_section != nullptr &&
                                                     !vusk_is_abs_section(h->u.def.section->output_section)));
  }

  // Slot 13.
  static void finish()
  {
    // Veneer locations are fixed in every file before the stubs are built, and both steps come
    // before default_finish.
    for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded)
      if (vusk* lib = lib_of(f)) {
        vusk_elf32_arm_vfp11_fix_veneer_locations(lib, &library_link);
        vusk_elf32_arm_kq19p6xx_fix_veneer_locations(lib, &library_link);
      }
    vusk* stubs = stub_lib();
    if (link_info.output_type != output_relocatable && stubs != nullptr && stubs->sections != nullptr &&
        !elf32_arm_build_stubs(&library_link))
      msg_error(_("%X%P: can not build stubs: %E\n"));
    default_finish();

    // --thumb-entry takes priority. Otherwise an existing entry symbol is rewritten only when it
    // names a Thumb function; an entry symbol that is not found or not Thumb is left silently as
    // it was.
    const char* name = s().params.thumb_entry;
    vusk_link_hash_entry* h = nullptr;
    if (name != nullptr) {
      h = vusk_link_hash_lookup(library_link.hash, name, false, false, true);
    } else if (entry_symbol != nullptr) {
      name = entry_symbol;
      h = vusk_link_hash_lookup(library_link.hash, name, false, false, true);
      if (h == nullptr || !vusk_elf32_arm_is_thumb_function(h))
        return;
    } else {
      return;
    }
    // Only a --thumb-entry symbol can reach this warning, because a failed lookup on the entry
    // symbol already returned.
    if (!defined_with_output(h)) {
      msg_error(_("%P: warning: cannot find thumb start symbol %s\n"), name);
      return;
    }
    vusk_section* sec = h->u.def.section;
    uint64_t address = h->u.def.value;
    if (!vusk_is_abs_section(sec))
      address += sec->output_offset + sec->output_section->vma;
    // Sets the low bit. A value of 0x100 at offset 0x20 in an output section at 0x8000 gives
    // 0x8120, which becomes 0x8121 and is printed as "0x0000000000008121": 2 + 16 characters plus
    // the terminator fill the 19-byte buffer.
    address |= 1;
    snprintf(s().thumb_entry_buffer, sizeof s().thumb_entry_buffer, "0x%016llx",
             static_cast<unsigned long long>(address));
    // The warning appears only when --thumb-entry replaces an entry given with -e on the command
    // line.
    if (s().params.thumb_entry != nullptr && entry_symbol != nullptr && entry_from_command_line)
      msg_error(_("%P: warning: '--thumb-entry %s' is overriding '-e %s'\n"), s().params.thumb_entry, entry_symbol);
    // entry_symbol now points into the settings record, whose buffer holds the formatted address.
    entry_symbol = s().thumb_entry_buffer;
  }

  // The order must follow emulation_hook_table's fields; null marks a hook this emulation does not
  // supply.
  static constexpr emulation_hook_table table()
  {
    return emulation_hook_table{
        set_defaults,
        default_on_syslib,
        default_on_hll,
        kestrinelf_after_parse,
        kestrinelf_after_open,
        default_after_check_relocs,
        after_allocation,
        default_set_output_arch,
        default_choose_target,
        before_allocation,
        choose_builtin_script,
        big_endian ? "armelfb_linux_eabi" : "armelf_linux_eabi",
        big_endian ? "elf32-bigarm" : "elf32-littlearm",
        finish,
        create_output_sections,
        kestrinelf_open_dynamic_archive,
        kestrinelf_place_orphan,
        relaxation_default,
        nullptr,
        add_options,
        handle_option,
        nullptr,
        list_options,
        kestrinelf_recognized_file,
        nullptr,
        nullptr,
        nullptr,
        kestrinelf_emit_ctf_early,
        nullptr,
    };
  }
};

} // namespace

// One table is built for each byte order from the same template.
const emulation_hook_table armelf_linux_eabi_emulation = arm_emulation<false>::table();
const emulation_hook_table armelfb_linux_eabi_emulation = arm_emulation<true>::table();

// The null entry ends the list.
const emulation_hook_table* const emulation_list[] = {&armelf_linux_eabi_emulation,
                                                      &armelfb_linux_eabi_emulation, nullptr};

// Gives other code the same record that s() uses inside the template.
arm_emulation_settings& arm_settings(bool big_endian) { return settings[big_endian]; }

void arm_settings_reset()
{
  // Assigning fresh defaults replaces every field of both records. excluded_libraries is set back
  // to null.
  settings[0] = default_settings();
  settings[1] = default_settings();
  excluded_libraries = nullptr;
}

void append_unique_path(char** list, const char* name)
{
  // The separator comes from link_config, so the list uses the same joining character as run
  // paths.
  const char sep = link_config.rpath_join_char;
  if (*list == nullptr) {
    *list = xstrdup(name);
    return;
  }
  size_t n = strlen(name);
  for (const char* element = *list; element != nullptr;) {
    // An element matches only when it equals the name exactly. With ':' as the separator, the list
    // "/a:/ab" and the name "/ab" skip "/a", because the third characters differ, and match the
    // second element.
    if (strncmp(element, name, n) == 0 && (element[n] == sep || element[n] == '\0'))
      return;
    element = strchr(element, sep);
    if (element != nullptr)
      ++element;
  }
  size_t old = strlen(*list);
  // The new buffer needs the old text, one separator, the name and a terminator, hence + 2. With
  // ':' as the separator, "/a" plus "/b" becomes "/a:/b", and the old buffer is freed.
  auto* joined = static_cast<char*>(xmalloc(old + n + 2));
  memcpy(joined, *list, old);
  joined[old] = sep;
  memcpy(joined + old + 1, name, n + 1);
  free(*list);
  *list = joined;
}

} // namespace quarn::kestrin
