// Sizing and placement: addresses, load addresses and sizes of the output
// sections and the offsets of what they hold, by walking the statements
// with a running location counter; the assignment walks of the later
// phases; and the address checks after layout.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "scriptlinker/dynamic-hooks.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/select.h"

namespace quarn::kestrin
{

namespace
{

// Set by lang_size_pass from its argument. It gates region_check and the missing-region
// diagnostic, so a pass run with false reports nothing about regions.
bool check_regions_now;

// Rounds v up to a multiple of align. An align of 0 or 1 returns v unchanged. For example,
// align_up(0x1003, 0x10) gives 0x1010. The division means align need not be a power of two.
uint64_t align_up(uint64_t v, uint64_t align) { return align <= 1 ? v : (v + align - 1) / align * align; }

// A null region counts as the default one, as does the region named "*default*".
bool is_default(const memory_region* r) { return r == nullptr || strcmp(r->names.name, "*default*") == 0; }

memory_region* default_region() { return region_lookup("*default*", false); }

// The bytes taken by the BYTE, SHORT, LONG, QUAD and SQUAD data statements. Any other type reaches
// kestrin_unreachable.
unsigned data_size(int type)
{
  switch (type) {
  case QUAD:
  case SQUAD:
    return 8;
  case LONG:
    return 4;
  case SHORT:
    return 2;
  case BYTE:
    return 1;
  default:
    kestrin_unreachable();
  }
}

// A thread-local section that is not loaded. Callers use this test so that its size does not move
// dot, except in relocatable output.
bool tbss(const vusk_section* s)
{
  return (s->flags & SEC_THREAD_LOCAL) != 0 && (s->flags & SEC_LOAD) == 0;
}

// Extends out so that it reaches dot. The size never shrinks, and sections marked SEC_FIXED_SIZE
// keep theirs. For example, with vma 0x1000, size 0x10 and dot 0x1020, the size becomes 0x20.
void grow(section_ref* out, uint64_t dot)
{
  if (out == nullptr || out->lib == nullptr)
    return;
  if ((out->lib->flags & SEC_FIXED_SIZE) == 0 && dot > out->vma + out->size)
    out->size = dot - out->vma;
}

// A padding statement at PLACE (PREV is the statement before it), reused
// when one is there already.
// Pads SIZE bytes at DOT before *PLACE: the padding statement before it
// (PREV, or one already at *PLACE) grows, else a new one goes in at
// *PLACE. Whether a new statement went in.
bool add_padding(stmt** place, stmt* prev, fill_pattern* fill, uint64_t size, section_ref* out, uint64_t dot)
{
  bool inserted = false;
  padding_stmt* pad = nullptr;
  // Prefers the padding just before the place when it belongs to the same output section.
  // Otherwise it takes padding already standing at the place, which may be left over from an
  // earlier pass.
  if (prev != nullptr && prev->kind == stmt_padding &&
      reinterpret_cast<padding_stmt*>(prev)->output_section == out)
    pad = reinterpret_cast<padding_stmt*>(prev);
  else if (*place != nullptr && (*place)->kind == stmt_padding)
    pad = reinterpret_cast<padding_stmt*>(*place);
  if (pad == nullptr) {
    pad = static_cast<padding_stmt*>(stmt_alloc(sizeof(padding_stmt)));
    memset(static_cast<void*>(pad), 0, sizeof *pad);
    pad->header.kind = stmt_padding;
    pad->header.next = *place;
    *place = &pad->header;
    // When the new statement ends the top-level list, the list's tail must move onto it, or later
    // appends would go before the padding.
    if (pad->header.next == nullptr && script_statements.tail == place)
      script_statements.tail = &pad->header.next;
    pad->output_section = out;
    pad->fill = fill;
    inserted = true;
  }
  // The offset is relative to the output section's start. The size is set, not added, so a
  // repeated pass replaces the old amount instead of piling it up.
  pad->output_offset = dot - out->vma;
  pad->size = size;
  grow(out, dot + size);
  return inserted;
}

// Reports a section whose region position has left the range from origin to origin plus length.
// With an explicit address, every case gets the error naming that address. Without one, only a
// region's first overflow is reported, and had_full_message then also selects the region for the
// overflow summary in lang_check_section_addresses.
void region_check(output_section_stmt* os, memory_region* region, const exp_node* address, uint64_t base)
{
  if ((region->current < region->origin || region->current - region->origin > region->length) &&
      (region->current != region->origin + region->length || base == 0)) {
    if (address != nullptr) {
      msg_error(_("%X%P: address 0x%v of %pB section `%s' is not within region `%s'\n"), region->current,
                os->bfd_section->owner, os->name, region->names.name);
    } else if (!region->had_full_message) {
      region->had_full_message = true;
      msg_error(_("%X%P: %pB section `%s' will not fit in region `%s'\n"), os->bfd_section->owner, os->name,
                region->names.name);
    }
  }
}

// Allocated sections that are neither read-only nor code are counted as data for matching. The
// result is the first region whose attribute flags share a bit with the section's flags and whose
// negated flags share none, else the default region.
memory_region* choose_region(const output_section_stmt* os)
{
  unsigned flags = os->bfd_section->lib->flags;
  if ((flags & SEC_ALLOC) != 0 && (flags & (SEC_READONLY | SEC_CODE)) == 0)
    flags |= SEC_DATA;
  for (memory_region* r = memory_regions; r != nullptr; r = r->next)
    if ((r->flags & flags) != 0 && (r->not_flags & flags) == 0)
      return r;
  return default_region();
}

// Whether the script declared any region besides the default one. The missing-region diagnostic
// fires only when it has.
bool regions_declared()
{
  for (memory_region* r = memory_regions; r != nullptr; r = r->next)
    if (!is_default(r))
      return true;
  return false;
}

// Notes S as a relro boundary when its evaluation just met one.
void note_relro_boundary(const stmt* s)
{
  data_segment_state& ds = eval_state.dataseg;
  int& marker = ds.relro;
  const stmt** boundary = marker == 1 ? &ds.relro_start_stmt : marker == 2 ? &ds.relro_end_stmt : nullptr;
  marker = 0;
  if (boundary == nullptr)
    return;
  if (*boundary == nullptr)
    *boundary = s;
  else if (*boundary != s)
    kestrin_unreachable();
}

// Declared ahead because size_list and size_output_section recurse into each other.
uint64_t size_list(stmt_list* list, output_section_stmt* os, fill_pattern* fill, uint64_t dot);

uint64_t size_output_section(output_section_stmt* o, uint64_t dot)
{
  // A constraint of -1 takes the section out of sizing, and dot passes through unchanged.
  if (o->constraint == -1)
    return dot;
  bool has_address = false;
  if (o->addr_tree != nullptr) {
    o->vma_done = 0;
    // The address expression sees dot as the current location. A valid result is relative to its
    // section, so that section's vma is added. The error is withheld in the mark phase, where
    // forward references may not be resolved yet.
    exp_evaluate_at(o->addr_tree, &absolute_section, &dot);
    if (eval_state.result.valid) {
      dot = eval_state.result.value + (eval_state.result.section != nullptr ? eval_state.result.section->vma : 0);
      has_address = true;
    } else if (eval_state.phase != eval_phase_mark) {
      script_position where{o->addr_tree->file, o->addr_tree->line};
      msg_error(_("%F%P:%pS: non constant or forward reference address expression for section %s\n"), &where,
                o->name);
    }
  }
  section_ref* out = o->bfd_section;
  if (out == nullptr)
    return dot;
  // With no output section yet, or for the absolute statement, there is nothing to place.
  if (o == abs_section_stmt)
    return dot;
  vusk_section* lib = out->lib;
  uint64_t address;
  unsigned power;
  // Without an address, the section starts at its region's current position. A missing region, or
  // the default one for an allocated or loaded section, is replaced by choose_region's pick.
  if (o->addr_tree == nullptr) {
    if (o->region == nullptr || ((lib->flags & (SEC_ALLOC | SEC_LOAD)) != 0 && is_default(o->region)))
      o->region = choose_region(o);
    // The diagnostic needs all of the following: an allocated section with contents, output that
    // is not relocatable, region checking on, declared regions that this section still misses, and
    // a phase other than mark.
    if (!o->stripped && (lib->flags & SEC_ALLOC) != 0 && !tbss(lib) &&
        link_info.output_type != output_relocatable && check_regions_now && is_default(o->region) &&
        regions_declared() && eval_state.phase != eval_phase_mark) {
      if (link_args.check_sections != 0 && link_args.check_sections != -1)
        msg_error(_("%F%P: error: no memory region specified for loadable section `%s'\n"), o->name);
      else
        msg_error(_("%P: warning: no memory region specified for loadable section `%s'\n"), o->name);
    }
    address = o->region->current;
    power = out->alignment_power;
  } else {
    address = dot;
    // With an explicit address, only the section_alignment expression aligns the start. The
    // section's own alignment_power is not used then.
    int p = o->section_alignment != nullptr ? exp_get_align_power(o->section_alignment, "section alignment") : 0;
    power = p > 0 ? static_cast<unsigned>(p) : 0;
  }
  (void)has_address;
  uint64_t shift = 0;
  if (power > 0) {
    // For example, address 0x1003 with power 4 aligns to 0x1010, a shift of 13 bytes. That is
    // warned about only under warn_section_align or an explicit address.
    uint64_t aligned = align_up(address, uint64_t(1) << power);
    shift = aligned - address;
    if (shift != 0 && (link_config.warn_section_align || o->addr_tree != nullptr) &&
        eval_state.phase != eval_phase_mark)
      msg_error(shift == 1 ? _("%P: warning: changing start of section %s by %lu byte\n")
                           : _("%P: warning: changing start of section %s by %lu bytes\n"),
                o->name, static_cast<unsigned long>(shift));
    address = aligned;
  }
  // The LMA starts equal to the VMA. The children are then laid out from the aligned address, and
  // grow() builds up out->size as they go.
  out->vma = out->lma = address;
  out->output_offset = 0;
  size_list(&o->children, o, o->fill, address);
  o->vma_done = 1;
  // A stripped section leaves dot where it was, taking no room.
  if (o->stripped)
    return dot;
  dot = out->vma;
  if ((lib->flags & SEC_FIXED_SIZE) == 0 && o->block_value > 1) {
    uint64_t bv = static_cast<uint64_t>(o->block_value);
    // Rounds the end up to block_value. With vma 0x1000, size 0x13 and block 0x10, the size
    // becomes 0x20.
    out->size = (out->vma + out->size + bv - 1) / bv * bv - out->vma;
  }
  memory_region* r = o->region != nullptr ? o->region : default_region();
  // The LMA comes from the first of these that applies: an explicit load base, then the LMA region
  // (plus the alignment shift when lma_follows_input), then the previous section in the same
  // region, whose VMA-to-LMA distance is kept.
  if (o->load_base != nullptr) {
    out->lma = exp_get_address(o->load_base, 0, "load base");
  } else if (o->lma_region != nullptr) {
    out->lma = o->lma_region->current + (o->lma_follows_input ? shift : 0);
    if (!o->lma_follows_input && o->lma_region != o->region && o->section_alignment != nullptr) {
      int p = exp_get_align_power(o->section_alignment, "section alignment");
      if (p > 0)
        out->lma = align_up(out->lma, uint64_t(1) << p);
    }
  } else if (r->last_os != nullptr && (lib->flags & SEC_ALLOC) != 0) {
    section_ref* last = r->last_os->bfd_section;
    // A section that fits wholly below the previous one's VMA, because dot moved backwards, keeps
    // LMA equal to VMA. The warning is only given when the previous section's LMA differed.
    if (dot < last->vma && out->size != 0 && dot + out->size <= last->vma) {
      if (last->lma != last->vma)
        msg_error(_("%P: warning: dot moved backwards before `%s'\n"), o->name);
    } else {
      if (o->sectype == overlay_section)
        out->lma = last->lma + last->size;
      else
        out->lma = dot + last->lma - last->vma;
      if (power > 0)
        out->lma = align_up(out->lma, uint64_t(1) << power);
    }
  }
  o->lma_done = 1;
  // The section becomes the region's reference for later LMAs only when no LMA region drives it
  // and the output is not relocatable. Beyond that, it must be a first overlay section, or an
  // allocated section with contents that has a size or that differs from the region's previous
  // reference as tested.
  if (o->lma_region == nullptr && link_info.output_type != output_relocatable &&
      (o->sectype == first_overlay_section ||
       ((lib->flags & SEC_ALLOC) != 0 && !tbss(lib) &&
        (out->size != 0 || (r->last_os == nullptr && out->lma != out->vma) ||
         (r->last_os != nullptr && dot >= r->last_os->bfd_section->vma)))))
    r->last_os = o;
  // Thread-local sections without contents take addresses but move dot only in relocatable output.
  uint64_t advance = tbss(lib) && link_info.output_type != output_relocatable ? 0 : out->size;
  dot += advance;
  if (o->update_dot_tree != nullptr)
    exp_evaluate_at(o->update_dot_tree, &absolute_section, &dot);
  // The region resumes where this section ended. A separate LMA region advances by the same amount
  // from the LMA.
  if (o->region != nullptr && (lib->flags & (SEC_ALLOC | SEC_LOAD)) != 0) {
    o->region->current = dot;
    if (check_regions_now)
      region_check(o, o->region, o->addr_tree, out->vma);
    if (o->lma_region != nullptr && o->lma_region != o->region &&
        ((lib->flags & SEC_LOAD) != 0 || o->lma_follows_input)) {
      o->lma_region->current = out->lma + advance;
      if (check_regions_now)
        region_check(o, o->lma_region, nullptr, out->lma);
    }
  }
  return dot;
}

// place is the link to the current statement, so padding can be put in before it. prev lets
// add_padding reuse the padding just walked. Returns dot after the list.
uint64_t size_list(stmt_list* list, output_section_stmt* os, fill_pattern* fill, uint64_t dot)
{
  stmt* prev = nullptr;
  for (stmt** place = &list->head; *place != nullptr; prev = *place, place = &(*place)->next) {
    stmt* s = *place;
    switch (s->kind) {
    case stmt_output_section:
      dot = size_output_section(reinterpret_cast<output_section_stmt*>(s), dot);
      break;
    case stmt_constructors:
      // The constructor statements are laid out inline, within the enclosing output section.
      dot = size_list(&constructor_statements, os, fill, dot);
      break;
    case stmt_data: {
      auto* d = reinterpret_cast<data_stmt*>(s);
      section_ref* out = os->bfd_section;
      d->output_section = out;
      d->output_offset = out != nullptr ? dot - out->vma : 0;
      // The expression is evaluated here only against dot. Its value is taken during the
      // assignment walk.
      exp_evaluate_at(d->exp, &absolute_section, &dot);
      dot += data_size(d->type);
      grow(out, dot);
      break;
    }
    case stmt_reloc: {
      auto* r = reinterpret_cast<reloc_stmt*>(s);
      section_ref* out = os->bfd_section;
      r->output_section = out;
      // A reloc statement always takes 4 bytes.
      r->output_offset = dot - out->vma;
      dot += 4;
      grow(out, dot);
      break;
    }
    case stmt_section_selector:
      dot = size_list(&reinterpret_cast<section_selector_stmt*>(s)->children, os, fill, dot);
      break;
    case stmt_group:
      dot = size_list(&reinterpret_cast<group_stmt*>(s)->children, os, fill, dot);
      break;
    case stmt_object_symbols:
      break;
    case stmt_input_section: {
      section_ref* in = reinterpret_cast<input_section_stmt*>(s)->section;
      section_ref* out = os->bfd_section;
      // An excluded input, or a stripped output section, gets an offset but takes no room.
      if ((in->lib->flags & SEC_EXCLUDE) != 0 || os->stripped) {
        in->output_offset = dot - out->vma;
        break;
      }
      // A subsection alignment that evaluates to zero or more replaces the input section's own
      // alignment.
      if (os->subsection_alignment != nullptr) {
        int p = exp_get_align_power(os->subsection_alignment, "subsection alignment");
        if (p >= 0)
          in->alignment_power = static_cast<unsigned>(p);
      }
      // The output section's alignment rises to its most aligned input.
      if (in->alignment_power > out->alignment_power)
        out->alignment_power = in->alignment_power;
      // For example, dot 0x1005 with power 3 aligns to 0x1008, which calls for 3 bytes of padding.
      uint64_t aligned = align_up(dot, uint64_t(1) << in->alignment_power);
      if (aligned != dot) {
        // A padding statement put in before the input section moves the
        // walk's place on to the section again; one reused from an
        // earlier pass already stands before it.
        if (add_padding(place, prev, fill, aligned - dot, out, dot)) {
          prev = *place;
          place = &(*place)->next;
        }
        dot = aligned;
      }
      in->output_offset = dot - out->vma;
      dot += in->size;
      grow(out, dot);
      break;
    }
    case stmt_fill:
      // The fill applies to padding later in this list and in the lists below it, not to earlier
      // padding.
      fill = reinterpret_cast<fill_stmt*>(s)->fill;
      reinterpret_cast<fill_stmt*>(s)->output_section = os->bfd_section;
      break;
    case stmt_assignment: {
      auto* a = reinterpret_cast<assignment_stmt*>(s);
      uint64_t new_dot = dot;
      // Cleared first, so that note_relro_boundary sees only a boundary this assignment met.
      eval_state.dataseg.relro = 0;
      exp_evaluate_at(a->exp, os == abs_section_stmt ? &absolute_section : os->bfd_section, &new_dot);
      note_relro_boundary(s);
      // Any assignment to a symbol other than "." marks the output section as defining symbols.
      if ((a->exp->cls == exp_class_assign || a->exp->cls == exp_class_provide ||
           a->exp->cls == exp_class_provided) &&
          strcmp(a->exp->assign.dst, ".") != 0)
        os->has_symbol_assignment = 1;
      if (os->stripped)
        break;
      // At top level, a move of dot sets the default region's position, which is where the next
      // section without a region starts.
      if (os == abs_section_stmt) {
        default_region()->current = new_dot;
      } else if (new_dot != dot) {
        // Only a forward move is padded. Any move makes the section allocated unless it is a
        // noalloc section.
        if (new_dot > dot)
          add_padding(&s->next, s, fill, new_dot - dot, os->bfd_section, dot);
        if (os->sectype != noalloc_section)
          os->bfd_section->lib->flags |= SEC_ALLOC;
        // The padding after the assignment is not walked again.
        if (s->next != nullptr && s->next->kind == stmt_padding) {
          prev = s;
          place = &s->next;
        }
      }
      dot = new_dot;
      break;
    }
    case stmt_padding: {
      auto* pad = reinterpret_cast<padding_stmt*>(s);
      // Padding from an earlier pass starts at zero size when walked. It regains a size only if
      // the statement after it still needs one, through add_padding reusing it as prev.
      pad->size = 0;
      pad->output_offset = dot - pad->output_section->vma;
      break;
    }
    case stmt_output_file:
    case stmt_target:
    case stmt_input_file:
    case stmt_insert:
    case stmt_address:
      break;
    default:
      kestrin_unreachable();
    }
  }
  return dot;
}

// The assignment walk.
bool end_seen;
const stmt* current_assignment;
output_section_stmt* current_section_stmt;
// A top-level assignment to "." was met: later top-level symbols belong
// to the next output section.
bool dot_prefers_next;

// True for "end" with any number of leading underscores, as in "_end" or "__end".
bool names_end(const char* name)
{
  while (*name == '_')
    ++name;
  return strcmp(name, "end") == 0;
}

// Recomputes dot from the sizes that sizing fixed, without moving anything. It evaluates the
// assignments and fills in the values of data and reloc statements for the current phase.
uint64_t assign_list(stmt_list* list, output_section_stmt* os, uint64_t dot)
{
  for (stmt* s = list->head; s != nullptr; s = s->next) {
    switch (s->kind) {
    case stmt_output_section: {
      auto* o = reinterpret_cast<output_section_stmt*>(s);
      // Recorded for dot_section, which treats sections after an end symbol differently.
      o->follows_end = end_seen;
      if (o->constraint == -1)
        break;
      if (o->bfd_section != nullptr && !o->stripped && o != abs_section_stmt) {
        // Dot restarts at the section's start. An allocated section becomes the current one for
        // top-level symbols.
        dot = o->bfd_section->vma;
        if ((o->bfd_section->lib->flags & SEC_ALLOC) != 0) {
          current_section_stmt = o;
          dot_prefers_next = false;
        }
      }
      uint64_t inner = assign_list(&o->children, o, dot);
      if (o->stripped)
        break;
      if (o->bfd_section != nullptr && o != abs_section_stmt) {
        vusk_section* lib = o->bfd_section->lib;
        // A thread-local section without contents advances dot only in relocatable output.
        if (!tbss(lib) || link_info.output_type == output_relocatable)
          dot += o->bfd_section->size;
        if (o->update_dot_tree != nullptr)
          exp_evaluate_at(o->update_dot_tree, &absolute_section, &dot);
      } else {
        // Without an output section, dot simply continues from the children.
        dot = inner;
      }
      break;
    }
    case stmt_assignment: {
      const exp_node* e = reinterpret_cast<assignment_stmt*>(s)->exp;
      current_assignment = s;
      if (e->cls != exp_class_assert && e->assign.dst != nullptr) {
        bool to_dot = strcmp(e->assign.dst, ".") == 0;
        // A top-level assignment to dot sends later top-level symbols to the next section.
        if (to_dot && os == abs_section_stmt)
          dot_prefers_next = true;
        if (!to_dot && names_end(e->assign.dst))
          end_seen = true;
      }
      // Evaluation takes place in the absolute section at top level, in the output section inside
      // one, and in undefined_section when the statement has none.
      section_ref* section = os == abs_section_stmt ? &absolute_section
                             : os->bfd_section != nullptr ? os->bfd_section
                                                          : &undefined_section;
      exp_evaluate_at(e, section, &dot);
      break;
    }
    case stmt_data: {
      auto* d = reinterpret_cast<data_stmt*>(s);
      exp_evaluate_at(d->exp, &absolute_section, &dot);
      if (eval_state.result.valid)
        d->value = eval_state.result.value +
                   (eval_state.result.section != nullptr ? eval_state.result.section->vma : 0);
      else if (eval_state.phase == eval_phase_final)
        msg_error(_("%F%P: invalid data statement\n"));
      dot += data_size(d->type);
      break;
    }
    case stmt_reloc: {
      auto* r = reinterpret_cast<reloc_stmt*>(s);
      exp_evaluate_at(r->addend_exp, &absolute_section, &dot);
      if (eval_state.result.valid)
        r->addend_value = eval_state.result.value;
      else if (eval_state.phase == eval_phase_final)
        msg_error(_("%F%P: invalid reloc statement\n"));
      dot += 4;
      break;
    }
    case stmt_input_section: {
      section_ref* in = reinterpret_cast<input_section_stmt*>(s)->section;
      if ((in->lib->flags & SEC_EXCLUDE) == 0)
        dot += in->size;
      break;
    }
    case stmt_padding:
      dot += reinterpret_cast<padding_stmt*>(s)->size;
      break;
    case stmt_section_selector:
      dot = assign_list(&reinterpret_cast<section_selector_stmt*>(s)->children, os, dot);
      break;
    case stmt_group:
      dot = assign_list(&reinterpret_cast<group_stmt*>(s)->children, os, dot);
      break;
    case stmt_constructors:
      dot = assign_list(&constructor_statements, os, dot);
      break;
    case stmt_fill:
    case stmt_object_symbols:
    case stmt_output_file:
    case stmt_target:
    case stmt_input_file:
    case stmt_insert:
    case stmt_address:
      break;
    default:
      kestrin_unreachable();
    }
  }
  return dot;
}

} // namespace

// Made ready for a repeated pass. Regions go back to their origin with no reference section, the
// done flags clear, and sizes that are not fixed return to zero so that grow() builds them again.
void reset_region_positions()
{
  for (memory_region* r = memory_regions; r != nullptr; r = r->next) {
    r->current = r->origin;
    r->last_os = nullptr;
  }
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next) {
    os->vma_done = os->lma_done = 0;
    if (os->bfd_section != nullptr && os != abs_section_stmt &&
        (os->bfd_section->lib->flags & SEC_FIXED_SIZE) == 0)
      os->bfd_section->size = 0;
  }
}

void lang_size_pass(bool check_regions)
{
  // Each walk gets a new statement_iteration value.
  ++statement_iteration;
  check_regions_now = check_regions;
  size_list(&script_statements, abs_section_stmt, nullptr, 0);
}

namespace
{

// The base that moves the sections between the data segment's start and
// the relro end up, each as far as its alignment lets it, so that the
// relro end lands on a page boundary.
uint64_t relro_base(const data_segment_state& ds, uint64_t target_end)
{
  std::vector<const section_ref*> placed;
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next)
    if (os != abs_section_stmt && os->constraint >= 0 && os->bfd_section != nullptr && !os->stripped &&
        os->bfd_section->lib != nullptr && (os->bfd_section->lib->flags & SEC_ALLOC) != 0)
      placed.push_back(os->bfd_section);
  uint64_t desired = target_end - ds.relro_offset;
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
    const section_ref* s = *it;
    if (s->vma < ds.base || s->vma >= ds.relro_end - ds.relro_offset)
      continue;
    uint64_t end = tbss(s->lib) ? s->vma : s->vma + s->size;
    uint64_t start = s->vma + (desired - end);
    uint64_t align = uint64_t(1) << s->alignment_power;
    desired = start / align * align;
  }
  return desired;
}

} // namespace

void size_all_sections(bool check_regions)
{
  eval_state.phase = eval_phase_allocate;
  data_segment_state& ds = eval_state.dataseg;
  ds.phase = 0;
  library_link.relro_start = library_link.relro_end = 0;
  lang_size_pass(check_regions);
  // Unless the first pass leaves the data segment at phase 3, the layout stands and the phase
  // becomes 6.
  if (ds.phase != 3) {
    ds.phase = 6;
    return;
  }
  if (link_info.relro && ds.relro_end != 0 && ds.pagesize != 0) {
    // The relro end is rounded up to a page. The computed base must not fall below the old one. A
    // second pass uses the new base, and if the relro end then overshoots the target, a third pass
    // restores the old base.
    uint64_t target_end = align_up(ds.relro_end, ds.pagesize);
    uint64_t old_base = ds.base;
    uint64_t base = relro_base(ds, target_end);
    ds.phase = 4;
    if (base < old_base)
      kestrin_unreachable();
    ds.base = base;
    reset_region_positions();
    lang_size_pass(check_regions);
    if (ds.relro_end > target_end) {
      ds.base = old_base;
      reset_region_positions();
      lang_size_pass(check_regions);
    }
    library_link.relro_start = ds.base;
    library_link.relro_end = ds.relro_end;
    return;
  }
  // Without relro, a segment whose first and last partial pages fit in one page together is sized
  // again in phase 5. For example, with a page of 0x1000, a base of 0x10800 and an end of 0x12400,
  // the partial pages hold 0x800 and 0x400 bytes, 0xc00 in all, so phase 5 applies.
  uint64_t page = ds.pagesize != 0 ? ds.pagesize : 1;
  uint64_t first = ds.base % page;
  uint64_t last = ds.end % page;
  if (first != 0 && last != 0 && ds.base / page != ds.end / page && first + last <= page) {
    ds.phase = 5;
    reset_region_positions();
    lang_size_pass(check_regions);
  } else {
    ds.phase = 6;
  }
}

namespace
{

// Whether IN takes room in the output: its output section is one of the
// output's and is kept, and it is itself allocated, not thread-local
// without contents, and not empty.
bool takes_room(const section_ref* in)
{
  const section_ref* out = in->output_section;
  if (out == nullptr || out->lib == nullptr || out->lib->owner != output_file ||
      (out->lib->flags & SEC_EXCLUDE) != 0)
    return false;
  return in->lib != nullptr && (in->lib->flags & (SEC_ALLOC | SEC_EXCLUDE)) == SEC_ALLOC && !tbss(in->lib) &&
         in->size != 0;
}

// Walks LIST in order, into output sections, selectors, groups and the
// constructors, noting when the relro start is passed. True once the walk
// can stop: a section that takes room was met inside the relro part
// (FOUND is set) or the relro end was reached.
bool search_relro(const stmt_list* list, bool& inside, bool& found)
{
  const data_segment_state& ds = eval_state.dataseg;
  for (const stmt* s = list->head; s != nullptr; s = s->next) {
    // The boundaries are tested before descending, so a boundary statement counts before its own
    // children are searched.
    if (s == ds.relro_start_stmt)
      inside = true;
    else if (s == ds.relro_end_stmt && inside)
      return true;
    const stmt_list* children = nullptr;
    switch (s->kind) {
    case stmt_output_section:
      children = &reinterpret_cast<const output_section_stmt*>(s)->children;
      break;
    case stmt_section_selector:
      children = &reinterpret_cast<const section_selector_stmt*>(s)->children;
      break;
    case stmt_group:
      children = &reinterpret_cast<const group_stmt*>(s)->children;
      break;
    case stmt_constructors:
      children = &constructor_statements;
      break;
    case stmt_input_section:
      if (inside && takes_room(reinterpret_cast<const input_section_stmt*>(s)->section)) {
        found = true;
        return true;
      }
      break;
    default:
      break;
    }
    if (children != nullptr && search_relro(children, inside, found))
      return true;
  }
  return false;
}

} // namespace

void lang_find_relro_region()
{
  // A script without a relro part leaves the choice to the sections'
  // kinds when the output is written.
  if (eval_state.dataseg.relro_start_stmt == nullptr)
    return;
  bool inside = false, found = false;
  // The walk starts outside the relro part.
  search_relro(&script_statements, inside, found);
  if (!found)
    kestrinelf_switch_relro_off();
}

namespace
{

// An output section that is in the output and takes addresses.
bool placed_section(const output_section_stmt* os)
{
  return os != abs_section_stmt && os->constraint >= 0 && os->bfd_section != nullptr && !os->stripped &&
         (os->bfd_section->lib->flags & SEC_EXCLUDE) == 0;
}

bool allocated_not_tls(const output_section_stmt* os)
{
  const vusk_section* lib = os->bfd_section->lib;
  return (lib->flags & SEC_ALLOC) != 0 && (lib->flags & SEC_THREAD_LOCAL) == 0;
}

// A linear walk to the list's tail.
output_section_stmt* last_output_section()
{
  output_section_stmt* last = nullptr;
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next)
    last = os;
  return last;
}

// From FROM backwards, the first placed section that is allocated and not
// thread-local.
section_ref* allocated_at_or_before(output_section_stmt* from)
{
  for (output_section_stmt* os = from; os != nullptr; os = os->prev)
    if (placed_section(os) && allocated_not_tls(os))
      return os->bfd_section;
  return nullptr;
}

} // namespace

// Finds the section that top-level symbols defined against dot belong to. Normally this is the
// current allocated section. When there is none yet, or dot was assigned at top level, it looks
// ahead from the current assignment for the next placed output section. If there is no current
// section, no next section, or the next one does not follow an end symbol, it takes the nearest
// allocated non-TLS section at or before that next section (or the last section), else the
// absolute section.
section_ref* dot_section()
{
  if (current_section_stmt == nullptr || dot_prefers_next) {
    output_section_stmt* next = nullptr;
    for (const stmt* s = current_assignment != nullptr ? current_assignment->next : nullptr; s != nullptr;
         s = s->next)
      if (s->kind == stmt_output_section) {
        next = reinterpret_cast<output_section_stmt*>(const_cast<stmt*>(s));
        break;
      }
    while (next != nullptr && ((!next->follows_end && next->bfd_section == nullptr) ||
                               (next->bfd_section != nullptr && !placed_section(next))))
      next = next->next;
    if (current_section_stmt == nullptr || next == nullptr || !next->follows_end) {
      section_ref* s = allocated_at_or_before(next != nullptr ? next : last_output_section());
      return s != nullptr ? s : &absolute_section;
    }
  }
  // Searches back from the current section, then from the start of the list, and falls to the
  // absolute section when nothing is allocated.
  for (output_section_stmt* os = current_section_stmt; os != nullptr; os = os->prev)
    if (placed_section(os) && allocated_not_tls(os))
      return os->bfd_section;
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next)
    if (placed_section(os) && allocated_not_tls(os))
      return os->bfd_section;
  return &absolute_section;
}

void run_assignments(eval_phase phase)
{
  eval_state.phase = phase;
  ++statement_iteration;
  // The walk state is reset so that every phase starts with no current section and no end symbol
  // seen.
  end_seen = false;
  current_assignment = nullptr;
  current_section_stmt = nullptr;
  dot_prefers_next = false;
  assign_list(&script_statements, abs_section_stmt, 0);
}

void lang_check_section_addresses()
{
  std::vector<section_ref*> placed;
  // Addresses of 32-bit output are checked against a 32-bit space.
  uint64_t mask = output_file->data != nullptr && vusk_get_arch_size(output_file) == 32 ? 0xffffffffu : ~uint64_t(0);
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next) {
    if (os == abs_section_stmt || os->constraint < 0 || os->bfd_section == nullptr || os->stripped)
      continue;
    section_ref* s = os->bfd_section;
    if ((s->lib->flags & SEC_ALLOC) == 0 || (s->lib->flags & SEC_EXCLUDE) != 0)
      continue;
    // Sizes and alignments come from the input: a section may reach past
    // the address space by more than the whole space.
    auto wraps = [mask](uint64_t start, uint64_t size) {
      // For example, with mask 0xffffffff, a start of 0xfffff000 and a size of 0x2000, size-1 is
      // 0x1fff, which exceeds 0xfff, so the section wraps.
      return start > mask || (size != 0 && size - 1 > mask - start);
    };
    if (wraps(s->vma, s->size))
      msg_error(_("%X%P: section %s VMA wraps around address space\n"), s->name);
    else if (wraps(s->lma, s->size))
      msg_error(_("%X%P: section %s LMA wraps around address space\n"), s->name);
    // Thread-local sections without contents and empty sections take no part in the overlap
    // checks.
    if (!tbss(s->lib) && s->size != 0)
      placed.push_back(s);
  }
  if (placed.size() < 2)
    return;
  std::vector<const section_ref*> reported;
  auto check = [&](bool by_lma) {
    std::stable_sort(placed.begin(), placed.end(), [by_lma](const section_ref* a, const section_ref* b) {
      return by_lma ? a->lma < b->lma : a->vma < b->vma;
    });
    // The whole VMA check is skipped when any two sections share a VMA.
    if (!by_lma)
      for (size_t i = 1; i < placed.size(); ++i)
        if (placed[i]->vma == placed[i - 1]->vma)
          return;
    for (size_t i = 1; i < placed.size(); ++i) {
      section_ref* p = placed[i - 1];
      section_ref* s = placed[i];
      uint64_t ps = by_lma ? p->lma : p->vma, ss = by_lma ? s->lma : s->vma;
      // LMA overlaps count only between two loaded sections. A section already reported in the LMA
      // pass is not reported again for its VMA.
      if (by_lma && ((p->lib->flags & SEC_LOAD) == 0 || (s->lib->flags & SEC_LOAD) == 0))
        continue;
      if (!by_lma && std::find(reported.begin(), reported.end(), s) != reported.end())
        continue;
      // Overlap means s starts at or before p's last byte. For example, p at 0x1000 of size 0x100
      // ends at 0x10ff, so s at 0x1080 overlaps it.
      if (ss > ps + p->size - 1)
        continue;
      reported.push_back(s);
      msg_error(by_lma ? _("%X%P: section %s LMA [%V,%V] overlaps section %s LMA [%V,%V]\n")
                         : _("%X%P: section %s VMA [%V,%V] overlaps section %s VMA [%V,%V]\n"),
                  s->name, ss, ss + s->size - 1, p->name, ps, ps + p->size - 1);
    }
  };
  check(true);
  check(false);
  for (memory_region* r = memory_regions; r != nullptr; r = r->next)
    if (r->had_full_message) {
      // The overflow is how far the region's final position lies past origin plus length.
      uint64_t over = r->current - (r->origin + r->length);
      msg_error(over == 1 ? _("%X%P: region `%s' overflowed by %" PRIu64 " byte\n")
                          : _("%X%P: region `%s' overflowed by %" PRIu64 " bytes\n"),
                r->names.name, over);
    }
}

} // namespace quarn::kestrin
