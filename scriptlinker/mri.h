// MRI-style command scripts: the commands record section names in lists,
// and the whole script becomes output-section statements at its end.
#ifndef QUARN_SCRIPTLINKER_MRI_H
#define QUARN_SCRIPTLINKER_MRI_H

#include "scriptlinker/expressions.h"

namespace quarn::kestrin
{

void mri_sect(const char* name, exp_node* address);
void mri_absolute(const char* name);
void mri_order(const char* name);
void mri_alias(const char* out, const char* in, int number);
void mri_align(const char* name, exp_node* align);
void mri_alignmod(const char* name, exp_node* align);
void mri_base(exp_node* base);
void mri_load(const char* name);
void mri_name(const char* name);
void mri_format(const char* format);
void mri_public(const char* name, exp_node* value);
void mri_truncate(unsigned count);
void mri_build_statements();
void mri_reset();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_MRI_H
