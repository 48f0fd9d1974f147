/*
 * Holds three fixed language names and a 1-based active position that is checked when set.
 */
#include "platform/ui/language_dispatcher.h"

namespace ui {

LanguageDispatcher::LanguageDispatcher()
    : m_names{QStringLiteral("Portuguese"), QStringLiteral("Spanish"), QStringLiteral("English")} {}

void LanguageDispatcher::setActiveLanguage(int position) {
    // Out-of-range positions such as 0 or 4 become 1, which is Portuguese.
    m_active = (position >= 1 && position <= m_names.size()) ? position : 1;
}

}  // namespace ui
