// The command line: what each option sets, the rewrites before parsing,
// the ARM emulation's options and -z keywords, and the option errors.
#include <sys/stat.h>

#include <cstring>

#include "scriptlinker/emul/arm-emulation.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/options.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

using Options_test = Kestrin_test;

// Follows the next_input chain and skips first_input, so each test sees only the inputs its own
// words created.
std::vector<input_file_stmt*> inputs()
{
  std::vector<input_file_stmt*> out;
  for (input_file_stmt* in = input_statements; in != nullptr; in = in->next_input)
    if (in != first_input)
      out.push_back(in);
  return out;
}

// Runs WORDS in a child and returns what it printed and how it ended.
Child_result parse_in_child(std::vector<std::string> words)
{
  // The parse runs in a child process, so options that exit or print errors leave the test process
  // intact. The program name is put in front here, so callers pass only the options.
  return run_in_child([&] {
    words.insert(words.begin(), "kestrin");
    parse_words(words);
  });
}

TEST_F(Options_test, small_data_size_and_its_shared_rewrite)
{
  // -G takes a numeric argument when the next word reads as a number. 0x10 becomes a small-data
  // size of 16, and the output stays an executable.
  parse_words({"kestrin", "-G", "0x10", "a.o"});
  EXPECT_EQ(small_data_size, 16u);
  EXPECT_EQ(link_info.output_type, output_executable);
  reset_kestrin_state();
  // When the next word is not a number, -G switches to a shared output and foo.o stays an ordinary
  // input. A -G with no word after it also gives a shared output.
  parse_words({"kestrin", "-G", "foo.o"});
  EXPECT_EQ(link_info.output_type, output_shared);
  ASSERT_EQ(inputs().size(), 1u);
  EXPECT_STREQ(inputs()[0]->filename, "foo.o");
  reset_kestrin_state();
  parse_words({"kestrin", "a.o", "-G"});
  EXPECT_EQ(link_info.output_type, output_shared);
  // A word that starts like a number but ends in other characters is reported as an invalid
  // number, not taken as an input.
  Child_result r = parse_in_child({"-G", "12x"});
  EXPECT_EQ(r.error_text, "kestrin: invalid number `12x'\n");
}

TEST_F(Options_test, library_and_plain_inputs)
{
  // -lc records the bare name c with library_spec set. -l: records the exact file name with
  // exact_library_name set. --library z is recorded as -lz, and a plain x.o has no library flag.
  parse_words({"kestrin", "-lc", "-l:libm.a", "--library", "z", "x.o", "-omagic"});
  std::vector<input_file_stmt*> in = inputs();
  ASSERT_EQ(in.size(), 4u);
  EXPECT_STREQ(in[0]->filename, "c");
  EXPECT_STREQ(in[0]->local_name, "-lc");
  EXPECT_EQ(in[0]->flags.library_spec, 1u);
  EXPECT_STREQ(in[1]->filename, "libm.a");
  EXPECT_STREQ(in[1]->local_name, "-l:libm.a");
  EXPECT_EQ(in[1]->flags.exact_library_name, 1u);
  EXPECT_STREQ(in[2]->local_name, "-lz");
  EXPECT_STREQ(in[3]->filename, "x.o");
  EXPECT_EQ(in[3]->flags.library_spec, 0u);
  // -omagic is -o magic; --omagic is -N.
  EXPECT_STREQ(output_name, "magic");
  // -o magic leaves read_only_text at its default 1. In contrast, --omagic clears both
  // read_only_text and demand_paged.
  EXPECT_EQ(link_config.read_only_text, 1);
  reset_kestrin_state();
  parse_words({"kestrin", "--omagic"});
  EXPECT_EQ(link_config.read_only_text, 0);
  EXPECT_EQ(link_config.demand_paged, 0);
}

TEST_F(Options_test, sysroot_prefixes_and_input_flags)
{
  // The sysroot and the in_sysroot flag are set before parsing. Inputs starting with = or $SYSROOT
  // then expand against /opt/root, and those expanded inputs have in_sysroot cleared. Later
  // unprefixed inputs keep the current flag.
  sysroot = "/opt/root";
  input_flags_now.in_sysroot = 1;
  // --push-state saves the current flags, so --no-as-needed affects only w.o. --pop-state then
  // restores as_needed for v.o, while z.o also carries whole_archive.
  parse_words({"kestrin", "=/lib/x.o", "$SYSROOT/lib/y.o", "--as-needed", "--whole-archive", "z.o",
               "--push-state", "--no-as-needed", "w.o", "--pop-state", "v.o"});
  std::vector<input_file_stmt*> in = inputs();
  ASSERT_EQ(in.size(), 5u);
  EXPECT_STREQ(in[0]->filename, "/opt/root/lib/x.o");
  EXPECT_EQ(in[0]->flags.in_sysroot, 0u);
  EXPECT_STREQ(in[1]->filename, "/opt/root/lib/y.o");
  EXPECT_EQ(in[2]->flags.in_sysroot, 1u);
  EXPECT_EQ(in[2]->flags.as_needed, 1u);
  EXPECT_EQ(in[2]->flags.whole_archive, 1u);
  EXPECT_EQ(in[3]->flags.as_needed, 0u);
  EXPECT_EQ(in[4]->flags.as_needed, 1u);
  // Popping with nothing pushed is an error that ends the run.
  Child_result r = parse_in_child({"--pop-state"});
  EXPECT_EQ(r.error_text, "kestrin: no state pushed before popping\n");
}

TEST_F(Options_test, run_paths_and_just_symbols)
{
  char dir[] = "/tmp/kestrin-opt-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/syms.o";
  fclose(fopen(file.c_str(), "w"));
  // The repeated -rpath /a is dropped, but -rpath-link keeps both copies of /c. -R with a
  // directory or a missing path is added to rpath. -R with an existing file instead makes that
  // file a symbols-only input, so it is the only input.
  parse_words({"kestrin", "-rpath", "/a", "-rpath", "/b", "-rpath", "/a", "-rpath-link", "/c", "-rpath-link",
               "/c", "-R", dir, "-R", "missing.o", "-R", file});
  EXPECT_STREQ(link_args.rpath, (std::string("/a:/b:") + dir + ":missing.o").c_str());
  EXPECT_STREQ(link_args.rpath_link, "/c:/c");
  ASSERT_EQ(inputs().size(), 1u);
  EXPECT_EQ(inputs()[0]->flags.symbols_only, 1u);
  remove(file.c_str());
  rmdir(dir);
}

TEST_F(Options_test, output_kinds_and_their_conflicts)
{
  // -shared sets both unresolved-symbol report fields to 1.
  parse_words({"kestrin", "-shared"});
  EXPECT_EQ(link_info.output_type, output_shared);
  EXPECT_EQ(link_info.unresolved_in_objects, 1u);
  EXPECT_EQ(link_info.unresolved_in_shared_libs, 1u);
  reset_kestrin_state();
  // -r with -s gives strip 1 and discard 3, and it turns off section checking and constructor
  // collection. -Ur instead turns constructor collection on.
  parse_words({"kestrin", "-r", "-s"});
  EXPECT_EQ(link_info.output_type, output_relocatable);
  EXPECT_EQ(link_info.strip, 1u);
  EXPECT_EQ(link_info.discard, 3u);
  EXPECT_EQ(link_args.check_sections, 0);
  EXPECT_EQ(link_config.collect_constructor_sets, 0);
  reset_kestrin_state();
  parse_words({"kestrin", "-Ur"});
  EXPECT_EQ(link_config.collect_constructor_sets, 1);

  struct error_case {
    std::vector<std::string> words;
    const char* text;
  };
  // Each case runs in a child and must exit with status 1 and print exactly this text. Both orders
  // of the -r conflicts are checked. --output with no argument is reported as unrecognized, while
  // -Map with no argument is reported as missing its argument.
  const error_case cases[] = {
      {{"-shared", "-r"}, "kestrin: -r and -shared may not be used together\n"},
      {{"-r", "-shared"}, "kestrin: -r and -shared may not be used together\n"},
      {{"-pie", "-Ur"}, "kestrin: -r and -pie may not be used together\n"},
      {{"-r", "-pie"}, "kestrin: -r and -pie may not be used together\n"},
      {{"-F", "lib.so"}, "kestrin: -F may not be used without -shared\n"},
      {{"-f", "lib.so"}, "kestrin: -f may not be used without -shared\n"},
      {{"--output"}, "kestrin: unrecognized option '--output'\nkestrin: use the --help option for usage information\n"},
      {{"a.o", "-Map"}, "kestrin: -Map: missing argument\nkestrin: use the --help option for usage information\n"},
      {{"--no-such-option"},
       "kestrin: unrecognized option '--no-such-option'\nkestrin: use the --help option for usage information\n"},
      {{"-)"}, "kestrin: group ended before it began (--help for usage)\n"},
      {{"-a", "bogus"}, "kestrin: unrecognized -a option `bogus'\n"},
      {{"-assert", "bogus"}, "kestrin: unrecognized -assert option `bogus'\n"},
      {{"--sort-common=sideways"}, "kestrin: invalid common section sorting option: sideways\n"},
      {{"--sort-section", "size"}, "kestrin: invalid section sorting option: size\n"},
      {{"--orphan-handling=keep"}, "kestrin: invalid argument to option \"--orphan-handling\"\n"},
      {{"--unresolved-symbols=some"}, "kestrin: bad --unresolved-symbols option: some\n"},
      {{"--section-start", ".text"}, "kestrin: invalid argument to option \"--section-start\"\n"},
      {{"--section-start", "=0x10"}, "kestrin: missing argument(s) to option \"--section-start\"\n"},
      {{"--section-start", ".text=0x1g"}, "kestrin: invalid hex number `0x1g'\n"},
      {{"-Ttext", "zz"}, "kestrin: invalid hex number `zz'\n"},
      {{"--verbose=2x"}, "kestrin: invalid number `2x'\n"},
      {{"--demangle=nosuchstyle"}, "kestrin: unknown demangling style `nosuchstyle'\n"},
      {{"-plugin-opt", "x"}, "kestrin: bad -plugin-opt option\n"},
  };
  for (const error_case& c : cases) {
    Child_result r = parse_in_child(c.words);
    // Streaming the first word names the failing case in the test output.
    ASSERT_TRUE(r.exited) << c.words[0];
    EXPECT_EQ(r.exit_status, 1) << c.words[0];
    EXPECT_EQ(r.error_text, c.text) << c.words[0];
  }
}

TEST_F(Options_test, unresolved_symbol_reports)
{
  // --no-undefined and --warn-unresolved-symbols end at the same value, 2, whichever comes first.
  parse_words({"kestrin", "--warn-unresolved-symbols", "--no-undefined"});
  EXPECT_EQ(link_info.unresolved_in_objects, 2u);
  reset_kestrin_state();
  parse_words({"kestrin", "--no-undefined", "--warn-unresolved-symbols"});
  EXPECT_EQ(link_info.unresolved_in_objects, 2u);
  reset_kestrin_state();
  // ignore-in-object-files sets the object field to 1, and --allow-shlib-undefined sets the
  // shared-library field to 1. With no options, the object field keeps its default of 3.
  parse_words({"kestrin", "--unresolved-symbols=ignore-in-object-files", "--allow-shlib-undefined"});
  EXPECT_EQ(link_info.unresolved_in_objects, 1u);
  EXPECT_EQ(link_info.unresolved_in_shared_libs, 1u);
  reset_kestrin_state();
  parse_words({"kestrin"});
  EXPECT_EQ(link_info.unresolved_in_objects, 3u);
}

TEST_F(Options_test, settings_table)
{
  // One long command line exercises many settings. Each expectation below reads back the field
  // that one of these options sets.
  parse_words({"kestrin", "--hash-size=0", "--sort-common", "--orphan-handling=WARN", "--split-by-reloc",
               "--split-by-file=0x100", "--reduce-memory-overheads", "-Bsymbolic", "-shared", "--cref",
               "-E", "--gc-sections", "-x", "--relax", "-O", "2", "--spare-dynamic-tags", "0x9", "-h",
               "libx.so.1", "-h", "", "-I", "/lib/ld.so", "-EB", "-t", "-t", "-M"});
  EXPECT_EQ(link_config.keep_output, 0);  // --hash-size=0 is an error that lets parsing go on
  // hash_size keeps its 1021 after the rejected 0. --split-by-reloc without a value gives 32768.
  // The upper-case WARN is accepted as orphan handling 2. -t given twice counts to 2. -M sends the
  // map to standard output, recorded as "-".
  EXPECT_EQ(link_config.hash_size, 1021u);
  EXPECT_EQ(link_config.sort_common, 2);
  EXPECT_EQ(link_config.orphan_handling, 2);
  EXPECT_EQ(link_config.split_by_reloc, 32768u);
  EXPECT_EQ(link_config.split_by_file, 0x100u);
  EXPECT_TRUE(link_info.symbolic);
  EXPECT_TRUE(link_info.notice_every_symbol);
  EXPECT_TRUE(link_info.export_dynamic);
  EXPECT_TRUE(link_info.gc_sections);
  EXPECT_EQ(link_info.discard, 3u);
  EXPECT_EQ(link_info.relax, 0);
  EXPECT_TRUE(link_info.optimize);
  EXPECT_EQ(link_info.spare_dynamic_tags, 9);
  // The empty second -h leaves the first soname libx.so.1 in place.
  EXPECT_STREQ(link_args.soname, "libx.so.1");
  EXPECT_STREQ(link_args.dynamic_linker, "/lib/ld.so");
  EXPECT_EQ(link_args.endian, 1);
  EXPECT_EQ(trace_inputs, 2);
  EXPECT_STREQ(link_config.map_file_name, "-");

  reset_kestrin_state();
  // --dynamic-list-data and -Bsymbolic-functions set dynamic_list_data and dynamic, starting from
  // fresh state.
  parse_words({"kestrin", "--dynamic-list-data", "-Bsymbolic-functions"});
  EXPECT_TRUE(link_info.dynamic_list_data);
  EXPECT_TRUE(link_info.dynamic);
}

TEST_F(Options_test, scripts_symbols_and_addresses_from_the_command_line)
{
  parse_words({"kestrin", "--defsym", "a=0x10", "--defsym", "b=a+1", "-Ttext", "0x8000", "-Ttext-segment",
               "10000", "--section-start", ".foo=100", "-e", "entry", "-u", "undef", "--require-defined",
               "req", "--unique=.keep", "--sort-section", "alignment", "-(", "a.o", "-)"});
  std::vector<stmt*> all = statements_of(&script_statements);
  std::vector<stmt_kind> kinds;
  for (stmt* s : all)
    kinds.push_back(s->kind);
  // marker, *ABS*, two assignments, two address statements and a segment
  // address, then the group.
  EXPECT_EQ(kinds, (std::vector<stmt_kind>{stmt_input_file, stmt_output_section, stmt_assignment,
                                           stmt_assignment, stmt_address, stmt_address, stmt_address,
                                           stmt_group}));
  // Index 4 is -Ttext, and it keeps 0x8000 as written. Index 5 is -Ttext-segment, whose argument
  // is read as hex, so 10000 becomes 0x10000 under the segment name text-segment. Index 6 is
  // --section-start .foo=100, also read as hex, giving 0x100.
  auto* text = reinterpret_cast<address_stmt*>(all[4]);
  EXPECT_STREQ(text->section_name, ".text");
  EXPECT_EQ(text->address->constant.value, 0x8000u);
  auto* segment = reinterpret_cast<address_stmt*>(all[5]);
  ASSERT_NE(segment->segment, nullptr);
  EXPECT_STREQ(segment->segment->name, "text-segment");
  EXPECT_EQ(segment->segment->value, 0x10000u);
  EXPECT_STREQ(reinterpret_cast<address_stmt*>(all[6])->section_name, ".foo");
  EXPECT_EQ(reinterpret_cast<address_stmt*>(all[6])->address->constant.value, 0x100u);
  // -e records the entry and marks it as coming from the command line. -u and --require-defined
  // both append to undefined_symbols in order, undef then req.
  EXPECT_STREQ(entry_symbol, "entry");
  EXPECT_TRUE(entry_from_command_line);
  EXPECT_STREQ(undefined_symbols->name, "undef");
  EXPECT_STREQ(undefined_symbols->next->name, "req");
  EXPECT_STREQ(unique_sections->name, ".keep");
  EXPECT_EQ(section_sort_choice, 2);
  // Each --defsym is its own input, numbered from 1.
  auto* second = reinterpret_cast<assignment_stmt*>(all[3]);
  EXPECT_STREQ(second->exp->file, "--defsym");
  EXPECT_EQ(second->exp->line, 2u);
}

TEST_F(Options_test, arm_options)
{
  parse_words({"kestrin", "--build-id=md5", "--build-id=none", "--hash-style=sysv", "--hash-style=norv",
               "--compress-debug-sections=ZLIB", "--audit=a", "--audit=b", "--audit=a", "-P", "x",
               "--depaudit=x", "--thumb-entry=tstart", "--be8", "--target1-rel", "--target2=abs",
               "--fix-v4bx-interworking", "--use-blx", "--vfp11-denorm-fix=scalar", "--fix-kq19p6xx-629360",
               "--no-enum-size-warning", "--pic-veneer", "--stub-group-size=-0x10",
               "--no-wchar-size-warning", "--no-fix-cortex-a8", "--no-merge-exidx-entries",
               "--no-fix-arm1176", "--long-plt", "--cmse-implib", "--in-implib=old.o", "-p",
               "--no-pipeline-knowledge", "--eh-frame-hdr", "--enable-new-dtags", "-Bgroup",
               "--exclude-libs=libx.a"});
  arm_emulation_settings& s = arm_settings(false);
  // A later --build-id=none clears the md5 style. The last --hash-style wins, so only the norv
  // hash is emitted. The upper-case ZLIB is accepted.
  EXPECT_EQ(s.build_id_style, nullptr);
  EXPECT_FALSE(link_info.emit_sysv_hash);
  EXPECT_TRUE(link_info.emit_norv_hash);
  EXPECT_EQ(link_info.compress_debug_sections, 5);
  // The repeated --audit=a is dropped, giving a:b. -P x and --depaudit=x both feed depaudit, which
  // holds x only once.
  EXPECT_STREQ(s.audit, "a:b");
  EXPECT_STREQ(s.depaudit, "x");
  EXPECT_STREQ(s.params.thumb_entry, "tstart");
  EXPECT_EQ(s.params.be8, 1);
  EXPECT_EQ(s.params.target1_rel, 1);
  EXPECT_STREQ(s.params.target2, "abs");
  EXPECT_EQ(s.params.fix_v4bx, 2);
  EXPECT_EQ(s.params.use_blx, 1);
  EXPECT_EQ(s.params.vfp11_denorm_fix, 2);
  EXPECT_EQ(s.params.kq19p6xx_fix, 1);
  EXPECT_EQ(s.params.no_enum_size_warning, 1);
  EXPECT_EQ(s.params.pic_veneer, 1);
  // --stub-group-size accepts a negative hex value, and -0x10 is stored as -16.
  EXPECT_EQ(s.stub_group_size, -16);
  EXPECT_EQ(s.params.no_wchar_size_warning, 1);
  EXPECT_EQ(s.params.fix_cortex_a8, 0);
  EXPECT_EQ(s.params.merge_exidx_entries, 0);
  EXPECT_EQ(s.params.fix_arm1176, 0);
  EXPECT_TRUE(s.long_plt);
  EXPECT_EQ(s.params.cmse_implib, 1);
  EXPECT_STREQ(s.in_implib_name, "old.o");
  EXPECT_EQ(link_info.eh_frame_hdr_kind, 1u);
  EXPECT_TRUE(link_info.new_dtags);
  EXPECT_EQ(link_info.dt_flags_1, 0x4u);
  EXPECT_EQ(link_info.unresolved_in_objects, 3u);
  EXPECT_STREQ(excluded_libraries[0], "libx.a");
  // The big-endian emulation keeps its own copy.
  EXPECT_EQ(arm_settings(true).params.be8, 0);

  reset_kestrin_state();
  // --build-id with no value gives sha1, and --hash-style=both turns on both hashes. The later
  // unrecognized --vfp11-denorm-fix value keeps vector, which is 3. keep_output staying 1 shows
  // that neither odd value stops the link.
  parse_words({"kestrin", "--build-id", "--hash-style=both", "--vfp11-denorm-fix=vector",
               "--vfp11-denorm-fix=other", "--fix-kq19p6xx-629360=all", "--fix-kq19p6xx-629360=odd"});
  EXPECT_STREQ(arm_settings(false).build_id_style, "sha1");
  EXPECT_TRUE(link_info.emit_sysv_hash && link_info.emit_norv_hash);
  EXPECT_EQ(arm_settings(false).params.vfp11_denorm_fix, 3);
  EXPECT_EQ(arm_settings(false).params.kq19p6xx_fix, 2);
  EXPECT_EQ(link_config.keep_output, 1);

  Child_result hash = parse_in_child({"--hash-style=bogus"});
  EXPECT_EQ(hash.error_text, "kestrin: invalid hash style `bogus'\n");
  Child_result compress = parse_in_child({"--compress-debug-sections=lz4"});
  EXPECT_EQ(compress.error_text, "kestrin: invalid --compress-debug-sections option: `lz4'\n");
  Child_result stub = parse_in_child({"--stub-group-size=12k"});
  EXPECT_EQ(stub.error_text, "kestrin: invalid number `12k'\n");
  // An unknown VFP11 fix type prints a message, but the child still exits with status 0.
  Child_result vfp = parse_in_child({"--vfp11-denorm-fix=other"});
  EXPECT_EQ(vfp.exit_status, 0);
  EXPECT_EQ(vfp.error_text, "kestrin: unrecognized VFP11 fix type 'other'\n");
}

TEST_F(Options_test, z_keywords)
{
  // The later of each opposing pair wins: noexecstack after execstack, and now after lazy. The
  // second run reverses both orders. It ends with execstack set and both flag words back at zero.
  parse_words({"kestrin", "-z", "max-page-size=0", "-z", "common-page-size=0x1000", "-z", "stack-size=0",
               "-z", "execstack", "-z", "noexecstack", "-z", "lazy", "-z", "now", "-z", "origin", "-z",
               "nocombreloc", "-z", "norelro", "-z", "separate-code", "-z", "nocommon", "-z", "text", "-z",
               "muldefs", "-z", "defs", "-z", "nodelete", "-z", "nocopyreloc"});
  EXPECT_EQ(link_config.max_page_size, 0u);
  EXPECT_EQ(link_config.common_page_size, 0x1000u);
  // stack-size=0 is stored as all ones, not as zero.
  EXPECT_EQ(link_info.stack_size, ~uint64_t(0));
  EXPECT_FALSE(link_info.execstack);
  EXPECT_TRUE(link_info.noexecstack);
  EXPECT_EQ(link_info.dt_flags, 0x9u);
  EXPECT_EQ(link_info.dt_flags_1, 0x89u);
  EXPECT_FALSE(link_info.combreloc);
  EXPECT_FALSE(link_info.relro);
  EXPECT_TRUE(link_info.separate_code);
  EXPECT_EQ(link_info.common_symbol_type, 2u);
  EXPECT_TRUE(link_info.text_relocs_error);
  EXPECT_TRUE(link_info.allow_multiple_definition);
  EXPECT_EQ(link_info.unresolved_in_objects, 3u);
  EXPECT_TRUE(link_info.nocopyreloc);

  reset_kestrin_state();
  parse_words({"kestrin", "-z", "noexecstack", "-z", "execstack", "-z", "now", "-z", "lazy"});
  EXPECT_TRUE(link_info.execstack);
  EXPECT_FALSE(link_info.noexecstack);
  EXPECT_EQ(link_info.dt_flags, 0u);
  EXPECT_EQ(link_info.dt_flags_1, 0u);

  struct z_error {
    const char* word;
    const char* text;
    int status;
  };
  // 0x3000 and the suffixed 4k are rejected as maximum page sizes, even though 0x1000 was accepted
  // as a common page size above. An unknown -z keyword only warns and exits 0.
  const z_error cases[] = {
      {"max-page-size=0x3000", "kestrin: invalid maximum page size `0x3000'\n", 1},
      {"max-page-size=4k", "kestrin: invalid maximum page size `4k'\n", 1},
      {"common-page-size=3", "kestrin: invalid common page size `3'\n", 1},
      {"stack-size=1x", "kestrin: invalid stack size `1x'\n", 1},
      {"no-such-word", "kestrin: warning: -z no-such-word ignored\n", 0},
  };
  for (const z_error& c : cases) {
    Child_result r = parse_in_child({"-z", c.word});
    EXPECT_EQ(r.exit_status, c.status) << c.word;
    EXPECT_EQ(r.error_text, c.text) << c.word;
  }
}

TEST_F(Options_test, append_unique_path_compares_whole_elements)
{
  // Every colon-separated element of each name is added unless already present. The second /a is
  // dropped, and /ab is kept because only whole elements are compared. /b:/c adds both /b and /c,
  // so the final /b is dropped.
  char* list = nullptr;
  for (const char* name : {"/a", "/ab", "/a", "/b:/c", "/b"})
    append_unique_path(&list, name);
  EXPECT_STREQ(list, "/a:/ab:/b:/c");
}

TEST_F(Options_test, relaxation_default_of_the_arm_emulation)
{
  // after_options decides the relax value. --no-relax in a normal link ends as 1, and with -r it
  // ends as 2.
  parse_words({"kestrin", "--no-relax"});
  current_emulation->after_options();
  EXPECT_EQ(link_info.relax, 1);
  reset_kestrin_state();
  parse_words({"kestrin", "-r", "--no-relax"});
  current_emulation->after_options();
  EXPECT_EQ(link_info.relax, 2);
}

TEST_F(Options_test, emulation_choice)
{
  // An argument with extra text in front of the emulation name still selects armelfb_linux_eabi,
  // with target elf32-bigarm.
  select_emulation("nkesarmelfb_linux_eabi");
  EXPECT_STREQ(current_emulation->emulation_name, "armelfb_linux_eabi");
  EXPECT_STREQ(current_emulation->target_name, "elf32-bigarm");
  // An unknown name makes the child exit 1 and list both supported emulations.
  Child_result r = run_in_child([] { select_emulation("foo"); });
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text,
            "kestrin: unrecognised emulation mode: foo\nSupported emulations: armelf_linux_eabi armelfb_linux_eabi\n");
  // choose_target prefers the NORVTARGET environment variable. Once that is unset it falls back to
  // the emulation's own target.
  setenv("NORVTARGET", "elf32-other", 1);
  EXPECT_STREQ(current_emulation->choose_target(0, nullptr), "elf32-other");
  unsetenv("NORVTARGET");
  EXPECT_STREQ(current_emulation->choose_target(0, nullptr), "elf32-bigarm");
}

} // namespace
} // namespace quarn::kestrin
