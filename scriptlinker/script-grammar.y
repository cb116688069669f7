/* One grammar for every language kestrin reads: linker scripts, MRI
   scripts, version scripts, dynamic lists and --defsym texts.  The first
   token, chosen by parser_start_selector, picks the language.  */

%define api.prefix {kes}
%define parse.error simple

%code requires {
#include <cstdint>
#include "scriptlinker/statements.h"
#include "scriptlinker/versions.h"

struct kes_phdr_info {
  bool filehdr;
  bool phdrs;
  quarn::kestrin::exp_node* at;
  quarn::kestrin::exp_node* flags;
};
struct kes_bigint {
  uint64_t value;
  char* digits;
};
}

%code {
#include <cstring>
#include "common/alloc.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/mri.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/script-parse.h"
#include "scriptlinker/settings.h"

using namespace quarn::kestrin;

int keslex();
static void keserror(const char* message) { script_syntax_error(message); }

namespace {
bool keep_now;
memory_region* region_now;
section_type sectype_now;
const char* language_now;

section_flag_record* new_flag_record(flag_node* list)
{
  auto* r = static_cast<section_flag_record*>(stmt_alloc(sizeof(section_flag_record)));
  memset(r, 0, sizeof *r);
  r->list = list;
  return r;
}

flag_node* new_flag_node(const char* word, flag_node* next)
{
  auto* n = static_cast<flag_node*>(stmt_alloc(sizeof(flag_node)));
  n->negated = word[0] == '!';
  n->name = n->negated ? word + 1 : word;
  n->valid = 0;
  n->next = next;
  return n;
}

name_list* new_name(const char* name, name_list* next)
{
  auto* n = static_cast<name_list*>(stmt_alloc(sizeof(name_list)));
  n->next = next;
  n->name = name;
  return n;
}

section_spec* new_spec(const wildcard_spec& spec, section_spec* next)
{
  auto* n = static_cast<section_spec*>(stmt_alloc(sizeof(section_spec)));
  n->next = next;
  n->spec = spec;
  return n;
}

wildcard_spec plain_wildcard(const char* name, name_list* exclude)
{
  wildcard_spec w;
  w.name = name;
  w.exclude = exclude;
  w.sorted = sort_none;
  w.flags = nullptr;
  return w;
}

exp_node* phdr_type_of(exp_node* e)
{
  static const struct { const char* name; uint64_t value; } types[] = {
      {"PT_NULL", 0}, {"PT_LOAD", 1}, {"PT_DYNAMIC", 2}, {"PT_INTERP", 3}, {"PT_NOTE", 4},
      {"PT_SHLIB", 5}, {"PT_PHDR", 6}, {"PT_TLS", 7}, {"PT_GNU_EH_FRAME", 0x6474e550},
      {"PT_GNU_STACK", 0x6474e551}};
  if (e->cls != exp_class_name || e->code != NAME)
    return e;
  for (const auto& t : types)
    if (strcmp(e->name.name, t.name) == 0)
      return exp_new_constant(t.value);
  msg_error(_("%X%P:%pS: unknown phdr type `%s' (try integer literal)\n"), nullptr, e->name.name);
  return exp_new_constant(0);
}

void open_included(const char* name)
{
  lex_enter_wildcard();
  open_script_search(name, 1);
}
} // namespace
}

%union {
  struct kes_bigint bigint;
  char* name;
  int token;
  quarn::kestrin::exp_node* etree;
  quarn::kestrin::wildcard_spec wildcard;
  quarn::kestrin::section_flag_record* flag_info;
  quarn::kestrin::flag_node* flag_list;
  quarn::kestrin::section_spec* wildcard_list;
  quarn::kestrin::name_list* name_list;
  quarn::kestrin::fill_pattern* fill;
  quarn::kestrin::phdr_name* section_phdr;
  struct kes_phdr_info phdr;
  quarn::kestrin::version_node* versnode;
  quarn::kestrin::version_pattern* versyms;
  quarn::kestrin::version_dependency* deflist;
  const char* cname;
  int integer;
}

%token <bigint> INT 258
%token <name> NAME 259 LNAME 260
%token <token> PLUSEQ 261 MINUSEQ 262 MULTEQ 263 DIVEQ 264 LSHIFTEQ 265 RSHIFTEQ 266 ANDEQ 267 OREQ 268
%token <token> OROR 269 ANDAND 270 EQ 271 NE 272 LE 273 GE 274 LSHIFT 275 RSHIFT 276
%token UNARY 277 END 278
%token <token> ALIGN_K 279 BLOCK 280 BIND 281 QUAD 282 SQUAD 283 LONG 284 SHORT 285 BYTE 286
%token SECTIONS 287 PHDRS 288 INSERT_K 289 AFTER 290 BEFORE 291
%token DATA_SEGMENT_ALIGN 292 DATA_SEGMENT_RELRO_END 293 DATA_SEGMENT_END 294
%token SORT_BY_NAME 295 SORT_BY_ALIGNMENT 296 SORT_NONE 297 SORT_BY_INIT_PRIORITY 298
%token SIZEOF_HEADERS 299 OUTPUT_FORMAT 300 FORCE_COMMON_ALLOCATION 301 OUTPUT_ARCH 302
%token INHIBIT_COMMON_ALLOCATION 303 FORCE_GROUP_ALLOCATION 304 SEGMENT_START 305 INCLUDE 306
%token MEMORY 307 REGION_ALIAS 308 KESTRIN_FEATURE 309 NOLOAD 310 DSECT 311 COPY 312 INFO 313
%token OVERLAY 314 DEFINED 315 TARGET_K 316 SEARCH_DIR 317 MAP 318 ENTRY 319
%token <token> NEXT 320
%token SIZEOF 321 ALIGNOF 322 ADDR 323 LOADADDR 324 MAX_K 325 MIN_K 326
%token STARTUP 327 HLL 328 SYSLIB 329 FLOAT 330 NOFLOAT 331 NOCROSSREFS 332 NOCROSSREFS_TO 333
%token ORIGIN 334 FILL 335 LENGTH 336 CREATE_OBJECT_SYMBOLS 337 INPUT 338 GROUP 339 OUTPUT 340
%token CONSTRUCTORS 341 ALIGNMOD 342 AT 343 SUBALIGN 344 HIDDEN 345 PROVIDE 346
%token PROVIDE_HIDDEN 347 AS_NEEDED 348 CHIP 349 LIST 350 SECT 351 ABSOLUTE 352 LOAD 353
%token NEWLINE 354 ENDWORD 355 ORDER 356 NAMEWORD 357 ASSERT_K 358 LOG2CEIL 359 FORMAT 360
%token PUBLIC 361 DEFSYMEND 362 BASE 363 ALIAS 364 TRUNCATE 365 REL 366
%token INPUT_SCRIPT 367 INPUT_MRI_SCRIPT 368 INPUT_DEFSYM 369 CASE 370 EXTERN 371 START 372
%token <name> VERS_TAG 373 VERS_IDENTIFIER 374
%token GLOBAL 375 LOCAL 376 VERSIONK 377 INPUT_VERSION_SCRIPT 378 KEEP 379
%token ONLY_IF_RO 380 ONLY_IF_RW 381 SPECIAL 382 INPUT_SECTION_FLAGS 383
%token ALIGN_WITH_INPUT 384 EXCLUDE_FILE 385 CONSTANT 386 INPUT_DYNAMIC_LIST 387

%type <etree> exp opt_exp_with_type mustbe_exp opt_at phdr_type phdr_val opt_exp_without_type
%type <etree> opt_align opt_subalign
%type <integer> opt_align_with_input sect_constraint opt_nocrossrefs
%type <fill> fill_exp fill_opt
%type <name_list> exclude_name_list nocrossref_list
%type <cname> wildcard_name memspec_opt memspec_at_opt filename
%type <wildcard> wildcard_maybe_exclude filename_spec section_name_spec
%type <flag_list> sect_flag_list
%type <flag_info> sect_flags
%type <wildcard_list> section_name_list
%type <section_phdr> phdr_opt
%type <phdr> phdr_qualifiers
%type <token> length assign_op
%type <versyms> vers_defns
%type <versnode> vers_tag
%type <deflist> verdep
%type <integer> casesymlist

%right '?' ':'
%left OROR
%left ANDAND
%left '|'
%left '^'
%left '&'
%left EQ NE
%left '<' '>' LE GE
%left LSHIFT RSHIFT
%left '+' '-'
%left '*' '/' '%'
%precedence UNARY

%start file

%%

file:
    INPUT_SCRIPT script_file
  | INPUT_MRI_SCRIPT mri_script_file
  | INPUT_VERSION_SCRIPT version_script_file
  | INPUT_DYNAMIC_LIST dynamic_list_file
  | INPUT_DEFSYM defsym_expr
  ;

filename: NAME { $$ = $1; } ;

defsym_expr:
    { lex_enter_defsym(); }
    NAME '=' exp
    { lex_pop_state(); stmt_add_assignment(exp_new_defsym($2, $4)); }
  ;

mri_script_file:
    { lex_enter_mri(); parse_context_push(_("MRI style script")); }
    mri_script_lines
    { lex_pop_state(); mri_build_statements(); parse_context_pop(); }
  ;

mri_script_lines:
    mri_script_lines mri_script_command NEWLINE
  | %empty
  ;

mri_script_command:
    CHIP exp
  | CHIP exp ',' exp
  | NAME { msg_error(_("%F%P: unrecognised keyword in MRI style script '%s'\n"), $1); }
  | LIST { link_config.map_file_name = "-"; }
  | ORDER ordernamelist
  | ENDWORD
  | PUBLIC NAME '=' exp { mri_public($2, $4); }
  | PUBLIC NAME ',' exp { mri_public($2, $4); }
  | PUBLIC NAME exp { mri_public($2, $3); }
  | FORMAT NAME { mri_format($2); }
  | SECT NAME ',' exp { mri_sect($2, $4); }
  | SECT NAME exp { mri_sect($2, $3); }
  | SECT NAME '=' exp { mri_sect($2, $4); }
  | ALIGN_K NAME '=' exp { mri_align($2, $4); }
  | ALIGN_K NAME ',' exp { mri_align($2, $4); }
  | ALIGNMOD NAME '=' exp { mri_alignmod($2, $4); }
  | ALIGNMOD NAME ',' exp { mri_alignmod($2, $4); }
  | ABSOLUTE mri_abs_name_list
  | LOAD mri_load_name_list
  | NAMEWORD NAME { mri_name($2); }
  | ALIAS NAME ',' NAME { mri_alias($2, $4, 0); }
  | ALIAS NAME ',' INT { mri_alias($2, nullptr, static_cast<int>($4.value)); }
  | BASE exp { mri_base($2); }
  | TRUNCATE INT { mri_truncate(static_cast<unsigned>($2.value)); }
  | CASE casesymlist
  | EXTERN mri_extern_name_list
  | INCLUDE filename { open_included($2); } mri_script_lines END { lex_pop_state(); }
  | START NAME { lang_set_entry($2, false); }
  | %empty
  ;

ordernamelist:
    ordernamelist ',' NAME { mri_order($3); }
  | ordernamelist NAME { mri_order($2); }
  | %empty
  ;

mri_load_name_list:
    NAME { mri_load($1); }
  | mri_load_name_list ',' NAME { mri_load($3); }
  ;

mri_abs_name_list:
    NAME { mri_absolute($1); }
  | mri_abs_name_list ',' NAME { mri_absolute($3); }
  ;

casesymlist:
    %empty { $$ = 0; }
  | NAME { $$ = 0; }
  | casesymlist ',' NAME { $$ = 0; }
  ;

/* Read in the MRI state itself: an expression state here would swallow
   the newline that ends the command.  */
mri_extern_name_list:
    NAME { lang_add_undefined($1, false); }
  | mri_extern_name_list NAME { lang_add_undefined($2, false); }
  | mri_extern_name_list ',' NAME { lang_add_undefined($3, false); }
  ;

extern_name_list:
    { lex_enter_expression(); } extern_name_list_body { lex_pop_state(); }
  ;

extern_name_list_body:
    NAME { lang_add_undefined($1, false); }
  | extern_name_list_body NAME { lang_add_undefined($2, false); }
  | extern_name_list_body ',' NAME { lang_add_undefined($3, false); }
  ;

script_file:
    { lex_enter_script(); } ifile_list { lex_pop_state(); }
  ;

ifile_list:
    ifile_list ifile_p1
  | %empty
  ;

ifile_p1:
    memory
  | sections
  | phdrs
  | startup
  | high_level_library
  | low_level_library
  | floating_point_support
  | statement_anywhere
  | version
  | ';'
  | TARGET_K '(' NAME ')' { stmt_add_target($3); }
  | SEARCH_DIR '(' filename ')' { lang_add_search_dir($3, false); }
  | OUTPUT '(' filename ')' { lang_set_output_name($3, true); }
  | OUTPUT_FORMAT '(' NAME ')' { lang_set_output_format($3, nullptr, nullptr, true); }
  | OUTPUT_FORMAT '(' NAME ',' NAME ',' NAME ')' { lang_set_output_format($3, $5, $7, true); }
  | OUTPUT_ARCH '(' NAME ')' { lang_set_output_arch($3); }
  | FORCE_COMMON_ALLOCATION { link_info.force_common_allocation = true; }
  | FORCE_GROUP_ALLOCATION { link_args.force_group_allocation = 1; }
  | INHIBIT_COMMON_ALLOCATION { link_info.inhibit_common_definition = true; }
  | INPUT '(' input_list ')'
  | GROUP { stmt_enter_group(); } '(' input_list ')' { stmt_leave_group(); }
  | MAP '(' filename ')' { lang_map_letters($3); }
  | INCLUDE filename { open_included($2); } ifile_list END { lex_pop_state(); }
  | NOCROSSREFS '(' nocrossref_list ')' { nocrossrefs_add($3); }
  | NOCROSSREFS_TO '(' nocrossref_list ')' { nocrossrefs_to_add($3); }
  | EXTERN '(' extern_name_list ')'
  | INSERT_K AFTER NAME { stmt_add_insert($3, 0); }
  | INSERT_K BEFORE NAME { stmt_add_insert($3, 1); }
  | REGION_ALIAS '(' NAME ',' NAME ')' { region_add_alias($3, $5); }
  | KESTRIN_FEATURE '(' NAME ')' { lang_script_feature($3); }
  ;

input_list:
    { lex_enter_input_list(); } input_list1 { lex_pop_state(); }
  ;

input_list1:
    NAME { stmt_add_input_file($1, input_search_file, nullptr); }
  | input_list1 ',' NAME { stmt_add_input_file($3, input_search_file, nullptr); }
  | input_list1 NAME { stmt_add_input_file($2, input_search_file, nullptr); }
  | LNAME { stmt_add_input_file($1, input_library, nullptr); }
  | input_list1 ',' LNAME { stmt_add_input_file($3, input_library, nullptr); }
  | input_list1 LNAME { stmt_add_input_file($2, input_library, nullptr); }
  | AS_NEEDED '(' { $<integer>$ = input_flags_now.as_needed; input_flags_now.as_needed = 1; }
    input_list1 ')' { input_flags_now.as_needed = $<integer>3; }
  | input_list1 ',' AS_NEEDED '(' { $<integer>$ = input_flags_now.as_needed; input_flags_now.as_needed = 1; }
    input_list1 ')' { input_flags_now.as_needed = $<integer>5; }
  | input_list1 AS_NEEDED '(' { $<integer>$ = input_flags_now.as_needed; input_flags_now.as_needed = 1; }
    input_list1 ')' { input_flags_now.as_needed = $<integer>4; }
  ;

sections:
    SECTIONS '{' sec_or_group_p1 '}'
  ;

sec_or_group_p1:
    sec_or_group_p1 section
  | sec_or_group_p1 statement_anywhere
  | %empty
  ;

statement_anywhere:
    ENTRY '(' NAME ')' { lang_set_entry($3, false); }
  | assignment end
  | ASSERT_K { lex_enter_expression(); } '(' exp ',' NAME ')'
    { lex_pop_state(); stmt_add_assignment(exp_new_assert($4, $6)); }
  ;

wildcard_name:
    NAME { $$ = $1; }
  | '*' { $$ = "*"; }
  | '?' { $$ = "?"; }
  ;

wildcard_maybe_exclude:
    wildcard_name { $$ = plain_wildcard($1, nullptr); }
  | EXCLUDE_FILE '(' exclude_name_list ')' wildcard_name { $$ = plain_wildcard($5, $3); }
  ;

filename_spec:
    wildcard_maybe_exclude
  | SORT_BY_NAME '(' wildcard_maybe_exclude ')' { $$ = $3; $$.sorted = sort_by_name; }
  | SORT_NONE '(' wildcard_maybe_exclude ')' { $$ = $3; $$.sorted = sort_none_given; }
  ;

section_name_spec:
    wildcard_maybe_exclude
  | SORT_BY_NAME '(' wildcard_maybe_exclude ')' { $$ = $3; $$.sorted = sort_by_name; }
  | SORT_BY_ALIGNMENT '(' wildcard_maybe_exclude ')' { $$ = $3; $$.sorted = sort_by_alignment; }
  | SORT_NONE '(' wildcard_maybe_exclude ')' { $$ = $3; $$.sorted = sort_none_given; }
  | SORT_BY_NAME '(' SORT_BY_ALIGNMENT '(' wildcard_maybe_exclude ')' ')'
    { $$ = $5; $$.sorted = sort_by_name_alignment; }
  | SORT_BY_NAME '(' SORT_BY_NAME '(' wildcard_maybe_exclude ')' ')'
    { $$ = $5; $$.sorted = sort_by_name; }
  | SORT_BY_ALIGNMENT '(' SORT_BY_NAME '(' wildcard_maybe_exclude ')' ')'
    { $$ = $5; $$.sorted = sort_by_alignment_name; }
  | SORT_BY_ALIGNMENT '(' SORT_BY_ALIGNMENT '(' wildcard_maybe_exclude ')' ')'
    { $$ = $5; $$.sorted = sort_by_alignment; }
  | SORT_BY_INIT_PRIORITY '(' wildcard_maybe_exclude ')'
    { $$ = $3; $$.sorted = sort_by_init_priority; }
  ;

sect_flag_list:
    NAME { $$ = new_flag_node($1, nullptr); }
  | sect_flag_list '&' NAME { $$ = new_flag_node($3, $1); }
  ;

sect_flags:
    INPUT_SECTION_FLAGS '(' sect_flag_list ')' { $$ = new_flag_record($3); }
  ;

exclude_name_list:
    exclude_name_list wildcard_name { $$ = new_name($2, $1); }
  | wildcard_name { $$ = new_name($1, nullptr); }
  ;

section_name_list:
    section_name_list opt_comma section_name_spec { $$ = new_spec($3, $1); }
  | section_name_spec { $$ = new_spec($1, nullptr); }
  ;

input_section_spec_no_keep:
    NAME
    { wildcard_spec w = plain_wildcard($1, nullptr); stmt_add_section_selector(&w, nullptr, keep_now); }
  | sect_flags NAME
    { wildcard_spec w = plain_wildcard($2, nullptr); w.flags = $1;
      stmt_add_section_selector(&w, nullptr, keep_now); }
  | '[' section_name_list ']' { stmt_add_section_selector(nullptr, $2, keep_now); }
  | sect_flags '[' section_name_list ']'
    { wildcard_spec w = plain_wildcard(nullptr, nullptr); w.flags = $1;
      stmt_add_section_selector(&w, $3, keep_now); }
  | filename_spec '(' section_name_list ')' { stmt_add_section_selector(&$1, $3, keep_now); }
  | sect_flags filename_spec '(' section_name_list ')'
    { $2.flags = $1; stmt_add_section_selector(&$2, $4, keep_now); }
  ;

input_section_spec:
    input_section_spec_no_keep
  | KEEP '(' { keep_now = true; } input_section_spec_no_keep ')' { keep_now = false; }
  ;

statement:
    assignment end
  | CREATE_OBJECT_SYMBOLS { stmt_add_marker(stmt_object_symbols); }
  | ';'
  | CONSTRUCTORS { stmt_add_marker(stmt_constructors); }
  | SORT_BY_NAME '(' CONSTRUCTORS ')' { constructors_sorted = 1; stmt_add_marker(stmt_constructors); }
  | input_section_spec
  | length '(' mustbe_exp ')' { stmt_add_data($1, $3); }
  | FILL '(' fill_exp ')' { stmt_add_fill($3); }
  | ASSERT_K { lex_enter_expression(); } '(' exp ',' NAME ')' end
    { lex_pop_state(); stmt_add_assignment(exp_new_assert($4, $6)); }
  | INCLUDE filename { open_included($2); } statement_list_opt END { lex_pop_state(); }
  ;

statement_list:
    statement_list statement
  | statement
  ;

statement_list_opt:
    %empty
  | statement_list
  ;

length:
    QUAD { $$ = QUAD; }
  | SQUAD { $$ = SQUAD; }
  | LONG { $$ = LONG; }
  | SHORT { $$ = SHORT; }
  | BYTE { $$ = BYTE; }
  ;

fill_exp:
    mustbe_exp { $$ = exp_get_fill_pattern($1, nullptr, _("fill value")); }
  ;

fill_opt:
    '=' fill_exp { $$ = $2; }
  | %empty { $$ = nullptr; }
  ;

assign_op:
    PLUSEQ { $$ = '+'; }
  | MINUSEQ { $$ = '-'; }
  | MULTEQ { $$ = '*'; }
  | DIVEQ { $$ = '/'; }
  | LSHIFTEQ { $$ = LSHIFT; }
  | RSHIFTEQ { $$ = RSHIFT; }
  | ANDEQ { $$ = '&'; }
  | OREQ { $$ = '|'; }
  ;

end: ';' | ',' ;

assignment:
    NAME '=' mustbe_exp { stmt_add_assignment(exp_new_assignment($1, $3, 0)); }
  | NAME assign_op mustbe_exp
    { stmt_add_assignment(exp_new_assignment($1, exp_new_binary($2, exp_new_name(NAME, $1), $3), 0)); }
  | HIDDEN '(' NAME '=' mustbe_exp ')' { stmt_add_assignment(exp_new_assignment($3, $5, 1)); }
  | PROVIDE '(' NAME '=' mustbe_exp ')' { stmt_add_assignment(exp_new_provide($3, $5, 0)); }
  | PROVIDE_HIDDEN '(' NAME '=' mustbe_exp ')' { stmt_add_assignment(exp_new_provide($3, $5, 1)); }
  ;

opt_comma: ',' | %empty ;

memory:
    MEMORY '{' memory_spec_list_opt '}'
  ;

memory_spec_list_opt: memory_spec_list | %empty ;

memory_spec_list:
    memory_spec_list opt_comma memory_spec
  | memory_spec
  ;

memory_spec:
    NAME { region_now = region_lookup($1, true); } attributes_opt ':' origin_spec opt_comma length_spec
  | INCLUDE filename { open_included($2); } memory_spec_list_opt END { lex_pop_state(); }
  ;

origin_spec:
    ORIGIN '=' mustbe_exp { region_now->origin_exp = $3; }
  ;

length_spec:
    LENGTH '=' mustbe_exp { region_now->length_exp = $3; }
  ;

attributes_opt:
    %empty
  | '(' attributes_list ')'
  ;

attributes_list:
    attributes_string
  | attributes_list attributes_string
  ;

attributes_string:
    NAME { region_set_attributes(region_now, $1, false); }
  | '!' NAME { region_set_attributes(region_now, $2, true); }
  ;

startup:
    STARTUP '(' filename ')' { lang_startup_file($3); }
  ;

high_level_library:
    HLL '(' high_level_library_NAME_list ')'
  | HLL '(' ')' { emulation_on_hll(nullptr); }
  ;

high_level_library_NAME_list:
    high_level_library_NAME_list opt_comma filename { emulation_on_hll($3); }
  | filename { emulation_on_hll($1); }
  ;

low_level_library:
    SYSLIB '(' low_level_library_NAME_list ')'
  ;

low_level_library_NAME_list:
    low_level_library_NAME_list opt_comma filename { emulation_on_syslib($3); }
  | %empty
  ;

floating_point_support:
    FLOAT { lang_float_flag(1); }
  | NOFLOAT { lang_float_flag(0); }
  ;

nocrossref_list:
    %empty { $$ = nullptr; }
  | NAME nocrossref_list { $$ = new_name($1, $2); }
  | NAME ',' nocrossref_list { $$ = new_name($1, $3); }
  ;

mustbe_exp:
    { lex_enter_expression(); } exp { lex_pop_state(); $$ = $2; }
  ;

exp:
    '-' exp %prec UNARY { $$ = exp_new_unary('-', $2); }
  | '(' exp ')' { $$ = $2; }
  | NEXT '(' exp ')' %prec UNARY { $$ = exp_new_unary(NEXT, $3); }
  | '!' exp %prec UNARY { $$ = exp_new_unary('!', $2); }
  | '+' exp %prec UNARY { $$ = $2; }
  | '~' exp %prec UNARY { $$ = exp_new_unary('~', $2); }
  | exp '*' exp { $$ = exp_new_binary('*', $1, $3); }
  | exp '/' exp { $$ = exp_new_binary('/', $1, $3); }
  | exp '%' exp { $$ = exp_new_binary('%', $1, $3); }
  | exp '+' exp { $$ = exp_new_binary('+', $1, $3); }
  | exp '-' exp { $$ = exp_new_binary('-', $1, $3); }
  | exp LSHIFT exp { $$ = exp_new_binary(LSHIFT, $1, $3); }
  | exp RSHIFT exp { $$ = exp_new_binary(RSHIFT, $1, $3); }
  | exp EQ exp { $$ = exp_new_binary(EQ, $1, $3); }
  | exp NE exp { $$ = exp_new_binary(NE, $1, $3); }
  | exp LE exp { $$ = exp_new_binary(LE, $1, $3); }
  | exp GE exp { $$ = exp_new_binary(GE, $1, $3); }
  | exp '<' exp { $$ = exp_new_binary('<', $1, $3); }
  | exp '>' exp { $$ = exp_new_binary('>', $1, $3); }
  | exp '&' exp { $$ = exp_new_binary('&', $1, $3); }
  | exp '^' exp { $$ = exp_new_binary('^', $1, $3); }
  | exp '|' exp { $$ = exp_new_binary('|', $1, $3); }
  | exp '?' exp ':' exp { $$ = exp_new_trinary('?', $1, $3, $5); }
  | exp ANDAND exp { $$ = exp_new_binary(ANDAND, $1, $3); }
  | exp OROR exp { $$ = exp_new_binary(OROR, $1, $3); }
  | DEFINED '(' NAME ')' { $$ = exp_new_name(DEFINED, $3); }
  | INT { $$ = exp_new_big_constant($1.value, $1.digits); }
  | SIZEOF_HEADERS { $$ = exp_new_name(SIZEOF_HEADERS, nullptr); }
  | ALIGNOF '(' NAME ')' { $$ = exp_new_name(ALIGNOF, $3); }
  | SIZEOF '(' NAME ')' { $$ = exp_new_name(SIZEOF, $3); }
  | ADDR '(' NAME ')' { $$ = exp_new_name(ADDR, $3); }
  | LOADADDR '(' NAME ')' { $$ = exp_new_name(LOADADDR, $3); }
  | CONSTANT '(' NAME ')' { $$ = exp_new_name(CONSTANT, $3); }
  | ABSOLUTE '(' exp ')' { $$ = exp_new_unary(ABSOLUTE, $3); }
  | ALIGN_K '(' exp ')' { $$ = exp_new_unary(ALIGN_K, $3); }
  | ALIGN_K '(' exp ',' exp ')' { $$ = exp_new_binary(ALIGN_K, $3, $5); }
  | DATA_SEGMENT_ALIGN '(' exp ',' exp ')' { $$ = exp_new_binary(DATA_SEGMENT_ALIGN, $3, $5); }
  | DATA_SEGMENT_RELRO_END '(' exp ',' exp ')' { $$ = exp_new_binary(DATA_SEGMENT_RELRO_END, $5, $3); }
  | DATA_SEGMENT_END '(' exp ')' { $$ = exp_new_unary(DATA_SEGMENT_END, $3); }
  | SEGMENT_START '(' NAME ',' exp ')'
    { $$ = exp_new_binary(SEGMENT_START, $5, exp_new_name(NAME, $3)); }
  | BLOCK '(' exp ')' { $$ = exp_new_unary(ALIGN_K, $3); }
  | NAME { $$ = exp_new_name(NAME, $1); }
  | MAX_K '(' exp ',' exp ')' { $$ = exp_new_binary(MAX_K, $3, $5); }
  | MIN_K '(' exp ',' exp ')' { $$ = exp_new_binary(MIN_K, $3, $5); }
  | ASSERT_K '(' exp ',' NAME ')' { $$ = exp_new_assert($3, $5); }
  | ORIGIN '(' NAME ')' { $$ = exp_new_name(ORIGIN, $3); }
  | LENGTH '(' NAME ')' { $$ = exp_new_name(LENGTH, $3); }
  | LOG2CEIL '(' exp ')' { $$ = exp_new_unary(LOG2CEIL, $3); }
  ;

memspec_at_opt:
    AT '>' NAME { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

opt_at:
    AT '(' exp ')' { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

opt_align:
    ALIGN_K '(' exp ')' { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

opt_align_with_input:
    ALIGN_WITH_INPUT { $$ = ALIGN_WITH_INPUT; }
  | %empty { $$ = 0; }
  ;

opt_subalign:
    SUBALIGN '(' exp ')' { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

sect_constraint:
    ONLY_IF_RO { $$ = ONLY_IF_RO; }
  | ONLY_IF_RW { $$ = ONLY_IF_RW; }
  | SPECIAL { $$ = SPECIAL; }
  | %empty { $$ = 0; }
  ;

section:
    NAME { lex_enter_expression(); }
    opt_exp_with_type opt_at opt_align opt_align_with_input opt_subalign
    { lex_pop_state(); lex_enter_wildcard(); }
    sect_constraint '{'
    { stmt_enter_output_section($1, $3, sectype_now, $5, $7, $4, $9, $6); }
    statement_list_opt '}'
    { lex_pop_state(); lex_enter_expression(); }
    memspec_opt memspec_at_opt phdr_opt fill_opt
    { lex_pop_state(); stmt_leave_output_section($18, $15, $17, $16); }
    opt_comma
  | OVERLAY { lex_enter_expression(); }
    opt_exp_without_type opt_nocrossrefs opt_at opt_subalign
    { lex_pop_state(); lex_enter_wildcard(); }
    '{' { overlay_enter($3, $6); }
    overlay_section '}'
    { lex_pop_state(); lex_enter_expression(); }
    memspec_opt memspec_at_opt phdr_opt fill_opt
    { lex_pop_state(); overlay_leave($5, $4, $16, $13, $15, $14); }
    opt_comma
  | GROUP { lex_enter_expression(); } opt_exp_with_type
    { lex_pop_state(); stmt_add_assignment(exp_new_assignment(".", $3, 0)); }
    '{' sec_or_group_p1 '}'
  | INCLUDE filename { open_included($2); } sec_or_group_p1 END { lex_pop_state(); }
  ;

type:
    NOLOAD { sectype_now = noload_section; }
  | DSECT { sectype_now = noalloc_section; }
  | COPY { sectype_now = noalloc_section; }
  | INFO { sectype_now = noalloc_section; }
  | OVERLAY { sectype_now = noalloc_section; }
  ;

atype:
    '(' type ')'
  | %empty { sectype_now = normal_section; }
  | '(' ')' { sectype_now = normal_section; }
  ;

opt_exp_with_type:
    exp atype ':' { $$ = $1; }
  | atype ':' { $$ = nullptr; }
  | BIND '(' exp ')' atype ':' { $$ = $3; }
  | BIND '(' exp ')' BLOCK '(' exp ')' atype ':' { $$ = $3; }
  ;

opt_exp_without_type:
    exp ':' { $$ = $1; }
  | ':' { $$ = nullptr; }
  ;

opt_nocrossrefs:
    %empty { $$ = 0; }
  | NOCROSSREFS { $$ = 1; }
  ;

memspec_opt:
    '>' NAME { $$ = $2; }
  | %empty { $$ = "*default*"; }
  ;

phdr_opt:
    %empty { $$ = nullptr; }
  | phdr_opt ':' NAME
    { auto* n = static_cast<phdr_name*>(stmt_alloc(sizeof(phdr_name)));
      n->next = $1; n->name = $3; n->used = 0; $$ = n; }
  ;

overlay_section:
    %empty
  | overlay_section NAME { lex_enter_wildcard(); overlay_enter_section($2); }
    '{' statement_list_opt '}'
    { lex_pop_state(); lex_enter_expression(); }
    phdr_opt fill_opt
    { lex_pop_state(); overlay_leave_section($9, $8); }
    opt_comma
  ;

phdrs:
    PHDRS '{' phdr_list '}'
  ;

phdr_list:
    %empty
  | phdr_list phdr
  ;

phdr:
    NAME { lex_enter_expression(); } phdr_type phdr_qualifiers { lex_pop_state(); } ';'
    { phdr_add($1, $3, $4.filehdr, $4.phdrs, $4.at, $4.flags); }
  ;

phdr_type:
    exp { $$ = phdr_type_of($1); }
  ;

phdr_qualifiers:
    %empty { $$.filehdr = false; $$.phdrs = false; $$.at = nullptr; $$.flags = nullptr; }
  | NAME phdr_val phdr_qualifiers
    { $$ = $3;
      if (strcmp($1, "FILEHDR") == 0 && $2 == nullptr)
        $$.filehdr = true;
      else if (strcmp($1, "PHDRS") == 0 && $2 == nullptr)
        $$.phdrs = true;
      else if (strcmp($1, "FLAGS") == 0 && $2 != nullptr)
        $$.flags = $2;
      else
        msg_error(_("%X%P:%pS: PHDRS syntax error at `%s'\n"), nullptr, $1); }
  | AT '(' exp ')' phdr_qualifiers { $$ = $5; $$.at = $3; }
  ;

phdr_val:
    %empty { $$ = nullptr; }
  | '(' exp ')' { $$ = $2; }
  ;

dynamic_list_file:
    { lex_enter_version_script(); parse_context_push(_("dynamic list")); }
    dynamic_list_nodes { lex_pop_state(); parse_context_pop(); }
  ;

dynamic_list_nodes:
    dynamic_list_node
  | dynamic_list_nodes dynamic_list_node
  ;

dynamic_list_node:
    '{' dynamic_list_tag '}' ';'
  ;

dynamic_list_tag:
    vers_defns ';' { dynamic_list_append($1); }
  ;

version_script_file:
    { lex_enter_version_script(); parse_context_push(_("VERSION script")); }
    vers_nodes { lex_pop_state(); parse_context_pop(); }
  ;

version:
    { lex_enter_version_start(); } VERSIONK '{' vers_nodes '}' { lex_pop_state(); }
  ;

vers_nodes:
    vers_node
  | vers_nodes vers_node
  ;

vers_node:
    '{' vers_tag '}' ';' { lang_register_version_node(nullptr, $2, nullptr); }
  | VERS_TAG '{' vers_tag '}' ';' { lang_register_version_node($1, $3, nullptr); }
  | VERS_TAG '{' vers_tag '}' verdep ';' { lang_register_version_node($1, $3, $5); }
  ;

verdep:
    VERS_TAG { $$ = lang_add_version_dependency(nullptr, $1); }
  | verdep VERS_TAG { $$ = lang_add_version_dependency($1, $2); }
  ;

vers_tag:
    %empty { $$ = lang_new_version_node(nullptr, nullptr); }
  | vers_defns ';' { $$ = lang_new_version_node($1, nullptr); }
  | GLOBAL ':' vers_defns ';' { $$ = lang_new_version_node($3, nullptr); }
  | LOCAL ':' vers_defns ';' { $$ = lang_new_version_node(nullptr, $3); }
  | GLOBAL ':' vers_defns ';' LOCAL ':' vers_defns ';' { $$ = lang_new_version_node($3, $7); }
  ;

vers_defns:
    VERS_IDENTIFIER { $$ = lang_new_version_pattern(nullptr, $1, language_now, false); }
  | NAME { $$ = lang_new_version_pattern(nullptr, $1, language_now, true); }
  | vers_defns ';' VERS_IDENTIFIER { $$ = lang_new_version_pattern($1, $3, language_now, false); }
  | vers_defns ';' NAME { $$ = lang_new_version_pattern($1, $3, language_now, true); }
  | vers_defns ';' EXTERN NAME '{' { $<cname>$ = language_now; language_now = $4; }
    vers_defns opt_semicolon '}'
    { version_pattern* last = $7;
      while (last->next != nullptr)
        last = last->next;
      last->next = $1;
      $$ = $7;
      language_now = $<cname>6; }
  | EXTERN NAME '{' { $<cname>$ = language_now; language_now = $2; }
    vers_defns opt_semicolon '}' { $$ = $5; language_now = $<cname>4; }
  | GLOBAL { $$ = lang_new_version_pattern(nullptr, "global", language_now, false); }
  | vers_defns ';' GLOBAL { $$ = lang_new_version_pattern($1, "global", language_now, false); }
  | LOCAL { $$ = lang_new_version_pattern(nullptr, "local", language_now, false); }
  | vers_defns ';' LOCAL { $$ = lang_new_version_pattern($1, "local", language_now, false); }
  | EXTERN { $$ = lang_new_version_pattern(nullptr, "extern", language_now, false); }
  | vers_defns ';' EXTERN { $$ = lang_new_version_pattern($1, "extern", language_now, false); }
  ;

opt_semicolon: %empty | ';' ;

%%

int keslex()
{
  token_value value;
  int token = lex_next_token(&value);
  switch (token) {
  case INT:
    keslval.bigint.value = value.number;
    keslval.bigint.digits = value.digits;
    break;
  case NAME:
  case LNAME:
  case VERS_TAG:
  case VERS_IDENTIFIER:
    keslval.name = value.text;
    break;
  default:
    keslval.token = token;
    break;
  }
  return token;
}

namespace quarn::kestrin
{
int script_parse_run() { return kesparse(); }
}
