// The DWARF codes the readers use: tags, attributes, forms, unit types,
// range-list entries and line-program opcodes.
#ifndef QUARN_COMMON_DWARF_DWARF_H
#define QUARN_COMMON_DWARF_DWARF_H

namespace quarn
{

// Tag codes as stored in Abbreviation::tag; the enumerators are not in numeric order.
enum Dwarf_tag : unsigned int
{
  DW_TAG_class_type = 0x02,
  DW_TAG_enumeration_type = 0x04,
  DW_TAG_lexical_block = 0x0b,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_structure_type = 0x13,
  DW_TAG_typedef = 0x16,
  DW_TAG_union_type = 0x17,
  DW_TAG_subrange_type = 0x21,
  DW_TAG_base_type = 0x24,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_constant = 0x27,
  DW_TAG_enumerator = 0x28,
  DW_TAG_subprogram = 0x2e,
  DW_TAG_variable = 0x34,
  DW_TAG_interface_type = 0x38,
  DW_TAG_partial_unit = 0x3c,
  DW_TAG_namespace = 0x39,
  DW_TAG_type_unit = 0x41,
  DW_TAG_skeleton_unit = 0x4a,
};

// Attribute codes as stored in Attribute_spec::attribute; codes from 0x2000 up are vendor
// extensions.
enum Dwarf_attribute : unsigned int
{
  // The info reader takes a sibling link from this only in a reference form without a relocation.
  DW_AT_sibling = 0x01,
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_decl_file = 0x3a,
  DW_AT_decl_line = 0x3b,
  DW_AT_declaration = 0x3c,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_str_offsets_base = 0x72,
  DW_AT_addr_base = 0x73,
  DW_AT_rnglists_base = 0x74,
  // The info reader treats this like DW_AT_linkage_name.
  DW_AT_MIPS_linkage_name = 0x2007,
  DW_AT_GNU_dwo_name = 0x2130,
  DW_AT_GNU_ranges_base = 0x2132,
  DW_AT_GNU_addr_base = 0x2133,
  DW_AT_GNU_pubnames = 0x2134,
};

// Form codes; classify_form in forms.cc gives each one its byte layout, and any code it does not
// list stops the reading of an entry.
enum Dwarf_form : unsigned int
{
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  // The real form follows in the entry as a ULEB128.
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_strx = 0x1a,
  DW_FORM_addrx = 0x1b,
  DW_FORM_ref_sup4 = 0x1c,
  DW_FORM_strp_sup = 0x1d,
  DW_FORM_data16 = 0x1e,
  DW_FORM_line_strp = 0x1f,
  DW_FORM_ref_sig8 = 0x20,
  // Takes no bytes in a DIE; the value comes from the abbreviation.
  DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22,
  DW_FORM_rnglistx = 0x23,
  DW_FORM_ref_sup8 = 0x24,
  DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26,
  DW_FORM_strx3 = 0x27,
  DW_FORM_strx4 = 0x28,
  DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a,
  DW_FORM_addrx3 = 0x2b,
  DW_FORM_addrx4 = 0x2c,
  // Vendor forms used before version 5 gave indexed and alternate-file forms.
  DW_FORM_GNU_addr_index = 0x1f01,
  DW_FORM_GNU_str_index = 0x1f02,
  DW_FORM_GNU_ref_alt = 0x1f20,
  DW_FORM_GNU_strp_alt = 0x1f21,
};

// walk_units treats DW_UT_type and DW_UT_split_type units as type units and every other kind as a
// compile unit.
enum Dwarf_unit_type : unsigned int
{
  DW_UT_compile = 0x01,
  DW_UT_type = 0x02,
  DW_UT_partial = 0x03,
  DW_UT_skeleton = 0x04,
  DW_UT_split_compile = 0x05,
  DW_UT_split_type = 0x06,
};

enum Dwarf_language : unsigned int
{
  DW_LANG_Ada83 = 0x03,
  DW_LANG_Fortran77 = 0x07,
  DW_LANG_Fortran90 = 0x08,
  DW_LANG_Java = 0x0b,
  DW_LANG_Ada95 = 0x0d,
  DW_LANG_Fortran95 = 0x0e,
  DW_LANG_Fortran03 = 0x22,
  DW_LANG_Fortran08 = 0x23,
};

// Entries of a .debug_rnglists list.
enum Dwarf_range_list_entry : unsigned int
{
  // Ends a list.
  DW_RLE_end_of_list = 0x00,
  DW_RLE_base_addressx = 0x01,
  DW_RLE_startx_endx = 0x02,
  DW_RLE_startx_length = 0x03,
  DW_RLE_offset_pair = 0x04,
  DW_RLE_base_address = 0x05,
  DW_RLE_start_end = 0x06,
  DW_RLE_start_length = 0x07,
};

enum Dwarf_line_opcode : unsigned int
{
  // Opcode 0 introduces an extended opcode, so the DW_LNE_ values below reuse numbers of the
  // DW_LNS_ ones and are told apart only by that context.
  DW_LNS_extended_op = 0x00,
  DW_LNS_copy = 0x01,
  DW_LNS_advance_pc = 0x02,
  DW_LNS_advance_line = 0x03,
  DW_LNS_set_file = 0x04,
  DW_LNS_set_column = 0x05,
  DW_LNS_negate_stmt = 0x06,
  DW_LNS_set_basic_block = 0x07,
  DW_LNS_const_add_pc = 0x08,
  DW_LNS_fixed_advance_pc = 0x09,
  DW_LNE_end_sequence = 0x01,
  DW_LNE_set_address = 0x02,
  DW_LNE_define_file = 0x03,
  DW_LNE_set_discriminator = 0x04,
};

// Content types of the directory and file tables of version 5 line
// programs.
enum Dwarf_line_content : unsigned int
{
  // Used to find a path entry and its directory index in each record of the version 5 tables.
  DW_LNCT_path = 0x1,
  DW_LNCT_directory_index = 0x2,
};

} // namespace quarn

#endif // QUARN_COMMON_DWARF_DWARF_H
