/*
 * Loads one INI section per language into a language -> key -> text table and returns texts for
 * the selected language index. The caller's fallback is returned when the localizer is inactive,
 * nothing is loaded or the key is missing.
 */
#include "platform/ui/grid_localizer.h"

#include <QFileInfo>
#include <QSettings>

namespace ui {

bool GridLocalizer::loadFromFile(const QString& path) {
    if (!QFileInfo(path).isFile()) return false;
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return false;
    // Languages and texts are replaced as a whole. The earlier index is then clamped again against
    // the new list.
    m_languages = ini.childGroups();
    m_texts.clear();
    for (const QString& lang : m_languages) {
        ini.beginGroup(lang);
        for (const QString& key : ini.childKeys()) m_texts[lang][key] = ini.value(key).toString();
        ini.endGroup();
    }
    setLanguageIndex(m_index);
    return true;
}

void GridLocalizer::setLanguageIndex(int index) {
    const int last = static_cast<int>(m_languages.size()) - 1;
    // With no languages the index is 0; otherwise it is clamped, so 5 with three languages becomes
    // 2.
    m_index = last < 0 ? 0 : std::clamp(index, 0, last);
}

QString GridLocalizer::text(const QString& key, const QString& fallback) const {
    if (!m_active || m_languages.isEmpty()) return fallback;
    return m_texts.value(m_languages.at(m_index)).value(key, fallback);
}

}  // namespace ui
