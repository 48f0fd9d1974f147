#pragma once

#include <QStringList>

namespace ui {

// The active user-interface language by position (1 Portuguese, 2 Spanish, 3 English).
class LanguageDispatcher {
  public:
    LanguageDispatcher();
    const QStringList& languageNames() const { return m_names; }
    int activeLanguage() const { return m_active; }
    // Positions outside 1..count fall back to 1.
    void setActiveLanguage(int position);
    QString activeLanguageName() const { return m_names.value(m_active - 1); }

  private:
    QStringList m_names;
    int m_active = 1;
};

}  // namespace ui
