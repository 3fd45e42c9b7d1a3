#pragma once
// The page grid to assistive technology: a list whose children are its
// cards, one button each, named by their number and whether they are selected.

namespace Kestrand {

// Once; every PageGridView answers through it from then on.
void installPageGridAccessibility();

} // namespace Kestrand
