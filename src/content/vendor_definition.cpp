/*
 * Tests a card's tags against the vendor's specialty by exact text; a missing or empty list
 * matches nothing.
 */
#include "content/vendor_definition.h"

#include <algorithm>

namespace tolvex {

bool VendorDefinition::isSpecialty(const std::vector<std::string>& cardTags) const {
  if (!specialty) return false;
  return std::any_of(cardTags.begin(), cardTags.end(), [&](const std::string& tag) {
    return std::find(specialty->begin(), specialty->end(), tag) != specialty->end();
  });
}

}  // namespace tolvex
