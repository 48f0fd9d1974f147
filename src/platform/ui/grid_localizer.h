#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace ui {

// Texts of the grid components by language, loaded from an INI translation file (one section per
// language, KEY=text lines). Without a file the components keep their own texts.
class GridLocalizer {
  public:
    // Loads the file; false (and nothing changed) when it does not exist or cannot be read.
    bool loadFromFile(const QString& path);
    const QStringList& languages() const { return m_languages; }
    int languageIndex() const { return m_index; }
    // Selects a language by 0-based index, clamped to the languages present.
    void setLanguageIndex(int index);
    void setActive(bool on) { m_active = on; }
    bool active() const { return m_active; }
    // The text for a key in the selected language; the fallback when inactive or missing.
    QString text(const QString& key, const QString& fallback) const;

  private:
    QStringList m_languages;
    QHash<QString, QHash<QString, QString>> m_texts;  // language -> key -> text
    int m_index = 0;
    bool m_active = false;
};

}  // namespace ui
