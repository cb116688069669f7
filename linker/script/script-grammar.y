/* The grammar of linker scripts, version scripts, dynamic lists and
   --defsym texts. The first terminal is a start symbol that the reader
   puts in front of the text; it selects what follows. Actions only call
   the parse context. */

%code requires {
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "linker/script/script-parse.h"
#include "linker/script/expression.h"
#include "linker/script/script.h"
}

%code {
#include "linker/script/script-parse.h"

int yylex(YYSTYPE* lvalp, quarn::Script_parse_context* closure);
static void yyerror(quarn::Script_parse_context* closure, const char* message);

using namespace quarn;
}

%define api.pure full
%define parse.error custom
%parse-param { quarn::Script_parse_context* closure }
%lex-param { quarn::Script_parse_context* closure }

%union {
  quarn::Parser_string string;
  uint64_t integer;
  quarn::Expression* expr;
  quarn::Parser_section_header output_section_header;
  quarn::Parser_section_trailer output_section_trailer;
  quarn::Parser_section_pattern section_pattern;
  quarn::Parser_section_list* section_list;
  quarn::Parser_input_section_spec input_section_spec;
  quarn::Parser_phdr_info phdr_info;
  std::vector<std::string>* phdrs;
  quarn::Version_expression_list* versyms;
  quarn::Version_dependency_list* deplist;
  quarn::Version_tree* versnode;
  int integer_code;
  unsigned int attributes;
}

/* Declared in the order the syntax-error messages list them; the first two
   keep the names that messages print. */
%token YYEOF 0 "$end"
%token PLUSEQ 258 MINUSEQ 259 MULTEQ 260 DIVEQ 261 '=' LSHIFTEQ 262 RSHIFTEQ 263
       ANDEQ 264 OREQ 265 '?' ':' OROR 266 ANDAND 267 '|' '^' '&' EQ 268 NE 269
       '<' '>' LE 270 GE 271 LSHIFT 272 RSHIFT 273 '+' '-' '*' '/' '%' UNARY 274
%token <string> STRING 275 QUOTED_STRING 276
%token <integer> INTEGER 277
%token ABSOLUTE 278 ADDR 279 ALIGN_K 280 ALIGNOF 281 ASSERT_K 282 AS_NEEDED 283 AT 284
       BIND 285 BLOCK 286 BYTE 287 CONSTANT 288 CONSTRUCTORS 289 COPY 290
       CREATE_OBJECT_SYMBOLS 291 DATA_SEGMENT_ALIGN 292 DATA_SEGMENT_END 293
       DATA_SEGMENT_RELRO_END 294 DEFINED 295 DSECT 296 ENTRY 297 EXCLUDE_FILE 298
       EXTERN 299 FILL 300 FLOAT 301 FORCE_COMMON_ALLOCATION 302 GLOBAL 303 GROUP 304
       HIDDEN 305 HLL 306 INCLUDE 307 INHIBIT_COMMON_ALLOCATION 308 INFO 309 INPUT 310
       KEEP 311 LEN 312 LENGTH 313 LOADADDR 314 LOCAL 315 LONG 316 MAP 317 MAX_K 318
       MEMORY 319 MIN_K 320 NEXT 321 NOCROSSREFS 322 NOFLOAT 323 NOLOAD 324
       ONLY_IF_RO 325 ONLY_IF_RW 326 ORG 327 ORIGIN 328 OUTPUT 329 OUTPUT_ARCH 330
       OUTPUT_FORMAT 331 OVERLAY 332 PHDRS 333 PROVIDE 334 PROVIDE_HIDDEN 335 QUAD 336
       SEARCH_DIR 337 SECTIONS 338 SEGMENT_START 339 SHORT 340 SIZEOF 341
       SIZEOF_HEADERS 342 SORT_BY_ALIGNMENT 343 SORT_BY_INIT_PRIORITY 344
       SORT_BY_NAME 345 SPECIAL 346 SQUAD 347 STARTUP 348 SUBALIGN 349 SYSLIB 350
       TARGET_K 351 TRUNCATE 352 VERSIONK 353 OPTION 354
       PARSING_LINKER_SCRIPT 355 PARSING_VERSION_SCRIPT 356 PARSING_DEFSYM 357
       PARSING_DYNAMIC_LIST 358 PARSING_SECTIONS_BLOCK 359 PARSING_SECTION_COMMANDS 360
       PARSING_MEMORY_DEF 361
%token '(' ')' '{' '}' ',' ';' '!' 'o' 'l' '~'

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

%type <expr> parse_exp exp opt_at opt_align opt_subalign opt_fill
%type <string> string wildcard_name
%type <output_section_header> section_header opt_address_and_section_type
%type <output_section_trailer> section_trailer
%type <phdrs> opt_phdr
%type <integer_code> section_type opt_constraint data_length
%type <section_pattern> section_pattern
%type <section_list> input_section_list input_section_list_element exclude_names
%type <input_section_spec> input_section_no_keep wildcard_file
%type <phdr_info> phdr_info
%type <attributes> memory_attr phdr_type
%type <versyms> vers_defns
%type <versnode> vers_tag
%type <deplist> verdep

%destructor { quarn::Expression::release($$); } <expr>
%destructor { delete $$; } <phdrs>
%destructor { quarn::free_parser_section_list($$); } <section_list>
%destructor { quarn::free_parser_section_list($$.sections); } <input_section_spec>
%destructor { quarn::Expression::release($$.fill); delete $$.phdrs; } <output_section_trailer>
%destructor { quarn::free_parser_phdr_info(&$$); } <phdr_info>
%destructor {
  quarn::Expression::release($$.address);
  quarn::Expression::release($$.load_address);
  quarn::Expression::release($$.align);
  quarn::Expression::release($$.subalign);
} <output_section_header>

%start top

%%

top:
    PARSING_LINKER_SCRIPT linker_script
  | PARSING_VERSION_SCRIPT version_script
  | PARSING_DEFSYM defsym_expr
  | PARSING_DYNAMIC_LIST dynamic_list_expr
  | PARSING_SECTIONS_BLOCK sections_block
  | PARSING_SECTION_COMMANDS section_cmds
  | PARSING_MEMORY_DEF memory_defs
  ;

linker_script:
    linker_script file_cmd
  | %empty
  ;

file_cmd:
    EXTERN '(' { closure->push_lex_mode(Script_lexer::EXPRESSION); }
      extern_name_list ')' { closure->pop_lex_mode(); }
  | FORCE_COMMON_ALLOCATION
      { closure->parse_option_text("--define-common"); }
  | GROUP { closure->start_group(); } '(' input_list ')' { closure->end_group(); }
  | INHIBIT_COMMON_ALLOCATION
      { closure->parse_option_text("--no-define-common"); }
  | INPUT '(' input_list ')'
  | MEMORY '{' memory_defs '}'
  | OPTION '(' string ')'
      { closure->script_option($3); }
  | OUTPUT_FORMAT '(' string ')'
      {
        if (!closure->check_output_format($3))
          YYABORT;
      }
  | OUTPUT_FORMAT '(' string ',' string ',' string ')'
      {
        if (!closure->check_output_format($3))
          YYABORT;
      }
  | PHDRS '{' phdrs_defs '}'
  | SEARCH_DIR '(' string ')'
      { closure->search_dir($3); }
  | SECTIONS '{' { closure->start_sections(); }
      sections_block '}' { closure->finish_sections(); }
  | TARGET_K '(' string ')'
      { closure->set_target_format($3); }
  | VERSIONK '{' { closure->start_version_block(); }
      version_script '}' { closure->pop_lex_mode(); }
  | ENTRY '(' string ')'
      { closure->entry($3); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { closure->append_assertion($3, $5); }
  | INCLUDE string
      { closure->include_file($2, PARSING_LINKER_SCRIPT); }
  | OUTPUT_ARCH '(' string ')'
  | ';'
  ;

extern_name_list:
    string
      { closure->extern_name($1); }
  | extern_name_list string
      { closure->extern_name($2); }
  | extern_name_list ',' string
      { closure->extern_name($3); }
  ;

input_list:
    input_list_element
  | input_list input_list_element
  | input_list ',' input_list_element
  ;

input_list_element:
    string
      { closure->add_input_file($1); }
  | '-' STRING
      { closure->add_input_library($2); }
  | AS_NEEDED { closure->set_as_needed(true); }
      '(' input_list ')' { closure->set_as_needed(false); }
  ;

sections_block:
    sections_block section_block_cmd
  | %empty
  ;

section_block_cmd:
    ENTRY '(' string ')'
      { closure->entry($3); }
  | assignment end
  | ASSERT_K '(' parse_exp ',' string ')'
      { closure->append_assertion($3, $5); }
  | INCLUDE string
      { closure->include_file($2, PARSING_SECTIONS_BLOCK); }
  | string section_header
      {
        closure->start_output_section($1, &$2);
        // The definition holds the expressions now; a later syntax error
        // must not free them from the stack.
        $2 = Parser_section_header{nullptr, 0, nullptr, nullptr, nullptr, 0};
      }
    '{' section_cmds '}' section_trailer
      { closure->finish_output_section(&$7); }
  ;

section_header:
      { closure->push_lex_mode(Script_lexer::EXPRESSION); }
    opt_address_and_section_type opt_at opt_align opt_subalign
      { closure->pop_lex_mode(); }
    opt_constraint
      {
        $$ = $2;
        $$.load_address = $3;
        $$.align = $4;
        $$.subalign = $5;
        $$.constraint = $7;
      }
  ;

opt_address_and_section_type:
    ':'
      { $$ = Parser_section_header{nullptr, 0, nullptr, nullptr, nullptr, 0}; }
  | '(' ')' ':'
      { $$ = Parser_section_header{nullptr, 0, nullptr, nullptr, nullptr, 0}; }
  | exp ':'
      { $$ = Parser_section_header{$1, 0, nullptr, nullptr, nullptr, 0}; }
  | exp '(' ')' ':'
      { $$ = Parser_section_header{$1, 0, nullptr, nullptr, nullptr, 0}; }
  | '(' section_type ')' ':'
      { $$ = Parser_section_header{nullptr, $2, nullptr, nullptr, nullptr, 0}; }
  | exp '(' section_type ')' ':'
      { $$ = Parser_section_header{$1, $3, nullptr, nullptr, nullptr, 0}; }
  ;

section_type:
    NOLOAD
      { $$ = 1; }
  | DSECT
      { $$ = closure->section_type_unsupported("DSECT", 2); }
  | COPY
      { $$ = closure->section_type_unsupported("COPY", 3); }
  | INFO
      { $$ = closure->section_type_unsupported("INFO", 4); }
  | OVERLAY
      { $$ = closure->section_type_unsupported("OVERLAY", 5); }
  ;

opt_at:
    %empty
      { $$ = nullptr; }
  | AT '(' exp ')'
      { $$ = $3; }
  ;

opt_align:
    %empty
      { $$ = nullptr; }
  | ALIGN_K '(' exp ')'
      { $$ = $3; }
  ;

opt_subalign:
    %empty
      { $$ = nullptr; }
  | SUBALIGN '(' exp ')'
      { $$ = $3; }
  ;

opt_constraint:
    %empty
      { $$ = 0; }
  | ONLY_IF_RO
      { $$ = 1; }
  | ONLY_IF_RW
      { $$ = 2; }
  | SPECIAL
      { $$ = 3; }
  ;

section_trailer:
    opt_memspec opt_at_memspec opt_phdr opt_fill opt_comma
      {
        $$.fill = $4;
        $$.phdrs = $3;
      }
  ;

opt_memspec:
    %empty
  | '>' string
      { closure->set_memory_region($2, true); }
  ;

opt_at_memspec:
    %empty
  | AT '>' string
      { closure->set_memory_region($3, false); }
  ;

opt_phdr:
    opt_phdr ':' string
      {
        $$ = $1;
        if ($$ == nullptr)
          $$ = new std::vector<std::string>;
        $$->push_back(std::string($3.value, $3.length));
      }
  | %empty
      { $$ = nullptr; }
  ;

opt_fill:
    '=' parse_exp
      { $$ = $2; }
  | %empty
      { $$ = nullptr; }
  ;

section_cmds:
    section_cmds section_cmd
  | %empty
  ;

section_cmd:
    assignment end
  | input_section_no_keep
      { closure->add_input_section(&$1, false); }
  | KEEP '(' input_section_no_keep ')'
      { closure->add_input_section(&$3, true); }
  | data_length '(' parse_exp ')'
      { closure->add_data($1, $1 != 8, $3); }
  | SQUAD '(' parse_exp ')'
      { closure->add_data(8, true, $3); }
  | ASSERT_K '(' parse_exp ',' string ')'
      { closure->append_assertion($3, $5); }
  | FILL '(' parse_exp ')'
      { closure->add_fill($3); }
  | CONSTRUCTORS
  | SORT_BY_NAME '(' CONSTRUCTORS ')'
  | INCLUDE string
      { closure->include_file($2, PARSING_SECTION_COMMANDS); }
  | ';'
  ;

data_length:
    QUAD
      { $$ = 8; }
  | LONG
      { $$ = 4; }
  | SHORT
      { $$ = 2; }
  | BYTE
      { $$ = 1; }
  ;

input_section_no_keep:
    string
      { $$ = Parser_input_section_spec{$1, false, nullptr}; }
  | wildcard_file '(' input_section_list ')'
      {
        $$ = $1;
        $$.sections = $3;
      }
  ;

wildcard_file:
    wildcard_name
      { $$ = Parser_input_section_spec{$1, false, nullptr}; }
  | SORT_BY_NAME '(' wildcard_name ')'
      { $$ = Parser_input_section_spec{$3, true, nullptr}; }
  ;

wildcard_name:
    string
  | '*'
      { $$ = Parser_string{"*", 1}; }
  | '?'
      { $$ = Parser_string{"?", 1}; }
  ;

input_section_list:
    input_section_list_element
  | input_section_list input_section_list_element
      { $$ = quarn::merge_parser_section_lists($1, $2); }
  | input_section_list ',' input_section_list_element
      { $$ = quarn::merge_parser_section_lists($1, $3); }
  ;

input_section_list_element:
    section_pattern
      {
        $$ = new Parser_section_list;
        $$->patterns.push_back($1);
      }
  | EXCLUDE_FILE '(' exclude_names ')'
      { $$ = $3; }
  ;

exclude_names:
    wildcard_name
      {
        $$ = new Parser_section_list;
        $$->exclusions.push_back($1);
      }
  | exclude_names wildcard_name
      {
        $$ = $1;
        $$->exclusions.push_back($2);
      }
  | exclude_names ',' wildcard_name
      {
        $$ = $1;
        $$->exclusions.push_back($3);
      }
  ;

section_pattern:
    wildcard_name
      { $$ = Parser_section_pattern{$1, SORT_CODE_NONE}; }
  | SORT_BY_NAME '(' section_pattern ')'
      {
        $$ = $3;
        if ($$.sort == SORT_CODE_NONE)
          $$.sort = SORT_CODE_BY_NAME;
        else if ($$.sort == SORT_CODE_BY_ALIGNMENT || $$.sort == SORT_CODE_BY_ALIGNMENT_NAME)
          $$.sort = SORT_CODE_BY_NAME_ALIGNMENT;
      }
  | SORT_BY_ALIGNMENT '(' section_pattern ')'
      {
        $$ = $3;
        if ($$.sort == SORT_CODE_NONE)
          $$.sort = SORT_CODE_BY_ALIGNMENT;
        else if ($$.sort == SORT_CODE_BY_NAME || $$.sort == SORT_CODE_BY_NAME_ALIGNMENT)
          $$.sort = SORT_CODE_BY_ALIGNMENT_NAME;
      }
  | SORT_BY_INIT_PRIORITY '(' wildcard_name ')'
      { $$ = Parser_section_pattern{$3, SORT_CODE_BY_INIT_PRIORITY}; }
  ;

memory_defs:
    memory_defs memory_def
  | memory_defs ','
  | %empty
  ;

memory_def:
    string memory_attr ':' memory_origin '=' parse_exp opt_comma memory_length '=' parse_exp
      { closure->define_memory_region($1, $2, $6, $10); }
  | INCLUDE string
      { closure->include_file($2, PARSING_MEMORY_DEF); }
  ;

memory_attr:
    %empty
      { $$ = 0; }
  | '(' string ')'
      { $$ = closure->memory_attributes($2, false); }
  | '(' '!' string ')'
      { $$ = closure->memory_attributes($3, true); }
  ;

memory_origin:
    ORIGIN
  | ORG
  | 'o'
  ;

memory_length:
    LENGTH
  | LEN
  | 'l'
  ;

phdrs_defs:
    phdrs_defs phdr_def
  | %empty
  ;

phdr_def:
    string phdr_type phdr_info ';'
      { closure->define_segment($1, $2, &$3); }
  ;

phdr_type:
    string
      { $$ = closure->phdr_type($1); }
  | INTEGER
      { $$ = static_cast<unsigned int>($1); }
  ;

phdr_info:
    %empty
      { $$ = Parser_phdr_info{false, false, false, 0, nullptr}; }
  | phdr_info string
      {
        $$ = $1;
        if ($2.length == 7 && memcmp($2.value, "FILEHDR", 7) == 0)
          $$.includes_filehdr = true;
        else
          closure->parse_error("PHDRS syntax error");
      }
  | phdr_info PHDRS
      {
        $$ = $1;
        $$.includes_phdrs = true;
      }
  | phdr_info string '(' INTEGER ')'
      {
        $$ = $1;
        if ($2.length == 5 && memcmp($2.value, "FLAGS", 5) == 0)
          {
            $$.is_flags_valid = true;
            $$.flags = static_cast<unsigned int>($4);
          }
        else
          closure->parse_error("PHDRS syntax error");
      }
  | phdr_info AT '(' parse_exp ')'
      {
        $$ = $1;
        if ($$.load_address != nullptr)
          quarn::Expression::release($$.load_address);
        $$.load_address = $4;
      }
  ;

assignment:
    string '=' parse_exp
      { closure->add_symbol_assignment($1, $3, false, false); }
  | string PLUSEQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_add, $3); }
  | string MINUSEQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_sub, $3); }
  | string MULTEQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_mult, $3); }
  | string DIVEQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_div, $3); }
  | string LSHIFTEQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_lshift, $3); }
  | string RSHIFTEQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_rshift, $3); }
  | string ANDEQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_bitwise_and, $3); }
  | string OREQ parse_exp
      { closure->add_compound_assignment($1, script_exp_binary_bitwise_or, $3); }
  | HIDDEN '(' string '=' parse_exp ')'
      { closure->add_symbol_assignment($3, $5, false, true); }
  | PROVIDE '(' string '=' parse_exp ')'
      { closure->add_symbol_assignment($3, $5, true, false); }
  | PROVIDE_HIDDEN '(' string '=' parse_exp ')'
      { closure->add_symbol_assignment($3, $5, true, true); }
  ;

parse_exp:
      { closure->push_lex_mode(Script_lexer::EXPRESSION); }
    exp
      {
        closure->pop_lex_mode();
        $$ = $2;
      }
  ;

exp:
    '(' exp ')'
      { $$ = $2; }
  | '-' exp %prec UNARY
      { $$ = closure->bounded(script_exp_unary_minus($2)); }
  | '!' exp %prec UNARY
      { $$ = closure->bounded(script_exp_unary_logical_not($2)); }
  | '~' exp %prec UNARY
      { $$ = closure->bounded(script_exp_unary_bitwise_not($2)); }
  | '+' exp %prec UNARY
      { $$ = $2; }
  | exp '*' exp
      { $$ = closure->bounded(script_exp_binary_mult($1, $3)); }
  | exp '/' exp
      { $$ = closure->bounded(script_exp_binary_div($1, $3)); }
  | exp '%' exp
      { $$ = closure->bounded(script_exp_binary_mod($1, $3)); }
  | exp '+' exp
      { $$ = closure->bounded(script_exp_binary_add($1, $3)); }
  | exp '-' exp
      { $$ = closure->bounded(script_exp_binary_sub($1, $3)); }
  | exp LSHIFT exp
      { $$ = closure->bounded(script_exp_binary_lshift($1, $3)); }
  | exp RSHIFT exp
      { $$ = closure->bounded(script_exp_binary_rshift($1, $3)); }
  | exp EQ exp
      { $$ = closure->bounded(script_exp_binary_eq($1, $3)); }
  | exp NE exp
      { $$ = closure->bounded(script_exp_binary_ne($1, $3)); }
  | exp LE exp
      { $$ = closure->bounded(script_exp_binary_le($1, $3)); }
  | exp GE exp
      { $$ = closure->bounded(script_exp_binary_ge($1, $3)); }
  | exp '<' exp
      { $$ = closure->bounded(script_exp_binary_lt($1, $3)); }
  | exp '>' exp
      { $$ = closure->bounded(script_exp_binary_gt($1, $3)); }
  | exp '&' exp
      { $$ = closure->bounded(script_exp_binary_bitwise_and($1, $3)); }
  | exp '^' exp
      { $$ = closure->bounded(script_exp_binary_bitwise_xor($1, $3)); }
  | exp '|' exp
      { $$ = closure->bounded(script_exp_binary_bitwise_or($1, $3)); }
  | exp ANDAND exp
      { $$ = closure->bounded(script_exp_binary_logical_and($1, $3)); }
  | exp OROR exp
      { $$ = closure->bounded(script_exp_binary_logical_or($1, $3)); }
  | exp '?' exp ':' exp
      { $$ = closure->bounded(script_exp_trinary_cond($1, $3, $5)); }
  | INTEGER
      { $$ = script_exp_integer($1); }
  | string
      { $$ = closure->exp_string($1); }
  | MAX_K '(' exp ',' exp ')'
      { $$ = closure->bounded(script_exp_function_max($3, $5)); }
  | MIN_K '(' exp ',' exp ')'
      { $$ = closure->bounded(script_exp_function_min($3, $5)); }
  | DEFINED '(' string ')'
      { $$ = script_exp_function_defined($3.value, $3.length); }
  | SIZEOF_HEADERS
      { $$ = script_exp_function_sizeof_headers(); }
  | ALIGNOF '(' string ')'
      { $$ = script_exp_function_alignof($3.value, $3.length); }
  | SIZEOF '(' string ')'
      { $$ = script_exp_function_sizeof($3.value, $3.length); }
  | ADDR '(' string ')'
      { $$ = script_exp_function_addr($3.value, $3.length); }
  | LOADADDR '(' string ')'
      { $$ = script_exp_function_loadaddr($3.value, $3.length); }
  | ORIGIN '(' string ')'
      { $$ = closure->bounded(closure->exp_memory_origin($3)); }
  | LENGTH '(' string ')'
      { $$ = closure->bounded(closure->exp_memory_length($3)); }
  | CONSTANT '(' string ')'
      { $$ = closure->exp_constant($3); }
  | ABSOLUTE '(' exp ')'
      { $$ = closure->bounded(script_exp_function_absolute($3)); }
  | ALIGN_K '(' exp ')'
      { $$ = closure->bounded(script_exp_function_align(script_exp_string(".", 1), $3)); }
  | ALIGN_K '(' exp ',' exp ')'
      { $$ = closure->bounded(script_exp_function_align($3, $5)); }
  | BLOCK '(' exp ')'
      { $$ = closure->bounded(script_exp_function_align(script_exp_string(".", 1), $3)); }
  | DATA_SEGMENT_ALIGN '(' exp ',' exp ')'
      { $$ = closure->bounded(closure->exp_data_segment_align($3, $5)); }
  | DATA_SEGMENT_RELRO_END '(' exp ',' exp ')'
      { $$ = closure->exp_data_segment_relro_end($3, $5); }
  | DATA_SEGMENT_END '(' exp ')'
      { $$ = $3; }
  | SEGMENT_START '(' string ',' exp ')'
      { $$ = closure->bounded(closure->exp_segment_start($3, $5)); }
  | ASSERT_K '(' exp ',' string ')'
      { $$ = closure->bounded(script_exp_function_assert($3, $5.value, $5.length)); }
  ;

defsym_expr:
    string '=' parse_exp
      { closure->add_symbol_assignment($1, $3, false, false); }
  ;

dynamic_list_expr:
    dynamic_list_nodes
  ;

dynamic_list_nodes:
    dynamic_list_node
  | dynamic_list_nodes dynamic_list_node
  ;

dynamic_list_node:
    '{' vers_defns opt_semicolon '}' ';'
      {
        Version_script* vs = closure->version_script();
        vs->register_version(nullptr, 0, vs->new_version_tree(nullptr, $2), nullptr);
      }
  ;

version_script:
    vers_nodes
  ;

vers_nodes:
    vers_node
  | vers_nodes vers_node
  ;

vers_node:
    '{' vers_tag '}' ';'
      { closure->version_script()->register_version(nullptr, 0, $2, nullptr); }
  | string '{' vers_tag '}' ';'
      { closure->version_script()->register_version($1.value, $1.length, $3, nullptr); }
  | string '{' vers_tag '}' verdep ';'
      { closure->register_version_with_parents($1, $3, $5); }
  ;

verdep:
    string
      {
        $$ = closure->version_script()->new_dependency_list();
        closure->version_script()->append_dependency($$, $1.value, $1.length);
      }
  | verdep string
      {
        $$ = $1;
        closure->version_script()->append_dependency($$, $2.value, $2.length);
      }
  ;

vers_tag:
    %empty
      { $$ = closure->version_script()->new_version_tree(nullptr, nullptr); }
  | vers_defns ';'
      { $$ = closure->version_script()->new_version_tree($1, nullptr); }
  | GLOBAL ':' vers_defns ';'
      { $$ = closure->version_script()->new_version_tree($3, nullptr); }
  | LOCAL ':' vers_defns ';'
      { $$ = closure->version_script()->new_version_tree(nullptr, $3); }
  | GLOBAL ':' vers_defns ';' LOCAL ':' vers_defns ';'
      { $$ = closure->version_script()->new_version_tree($3, $7); }
  ;

vers_defns:
    STRING
      {
        Version_script* vs = closure->version_script();
        $$ = vs->new_expression_list();
        vs->append_pattern($$, $1.value, $1.length, closure->language(), false);
      }
  | QUOTED_STRING
      {
        Version_script* vs = closure->version_script();
        $$ = vs->new_expression_list();
        vs->append_pattern($$, $1.value, $1.length, closure->language(), true);
      }
  | vers_defns ';' STRING
      {
        $$ = $1;
        closure->version_script()->append_pattern($$, $3.value, $3.length,
                                                  closure->language(), false);
      }
  | vers_defns ';' QUOTED_STRING
      {
        $$ = $1;
        closure->version_script()->append_pattern($$, $3.value, $3.length,
                                                  closure->language(), true);
      }
  | EXTERN string '{' { closure->push_language($2); }
      vers_defns opt_semicolon '}'
      {
        closure->pop_language();
        $$ = $5;
      }
  | vers_defns ';' EXTERN string '{' { closure->push_language($4); }
      vers_defns opt_semicolon '}'
      {
        closure->pop_language();
        $$ = $1;
        for (const Version_expression& e : *$7)
          $$->push_back(e);
      }
  | EXTERN
      {
        Version_script* vs = closure->version_script();
        $$ = vs->new_expression_list();
        vs->append_pattern($$, "extern", 6, closure->language(), true);
      }
  | vers_defns ';' EXTERN
      {
        $$ = $1;
        closure->version_script()->append_pattern($$, "extern", 6, closure->language(), true);
      }
  ;

string:
    STRING
  | QUOTED_STRING
  ;

end:
    ';'
  | ','
  ;

opt_semicolon:
    ';'
  | %empty
  ;

opt_comma:
    ','
  | %empty
  ;

%%

int
yylex(YYSTYPE* lvalp, quarn::Script_parse_context* closure)
{
  return closure->next_token(&lvalp->string, &lvalp->integer);
}

static void
yyerror(quarn::Script_parse_context* closure, const char* message)
{
  closure->parse_error(message);
}

// The name of a terminal as messages show it: aliases lose their quotes,
// and a character the grammar does not use is "$undefined".
static std::string
terminal_name(yysymbol_kind_t symbol)
{
  if (symbol == YYSYMBOL_YYUNDEF)
    return "$undefined";
  std::string name(yysymbol_name(symbol));
  if (name.size() >= 2 && name[0] == '"' && name[name.size() - 1] == '"')
    name = name.substr(1, name.size() - 2);
  return name;
}

static int
yyreport_syntax_error(const yypcontext_t* ctx, quarn::Script_parse_context* closure)
{
  enum { MAX_EXPECTED = 4 };
  yysymbol_kind_t expected[MAX_EXPECTED + 1];
  int count = yypcontext_expected_tokens(ctx, expected, MAX_EXPECTED + 1);
  if (count < 0)
    return count;
  std::string message("syntax error, unexpected ");
  message += terminal_name(yypcontext_token(ctx));
  if (count > 0 && count <= MAX_EXPECTED)
    {
      for (int i = 0; i < count; ++i)
        {
          message += i == 0 ? ", expecting " : " or ";
          message += terminal_name(expected[i]);
        }
    }
  closure->parse_error(message.c_str());
  return 0;
}

namespace quarn
{

int
Script_parse_context::parse()
{
  return yyparse(this);
}

} // namespace quarn
