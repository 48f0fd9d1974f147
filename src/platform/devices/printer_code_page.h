#pragma once

#include <QByteArray>
#include <QString>

namespace devices {

// The workstation's 8-bit code page of printer work files (ISO-8859-1, CP1252, CP850 ...),
// converted through iconv. Characters the code page lacks become '?'.
class PrinterCodePage {
  public:
    static constexpr const char* kDefault = "ISO-8859-1";

    explicit PrinterCodePage(const QString& name = QString::fromLatin1(kDefault));

    QString name() const { return m_name; }
    // False when iconv does not know the name.
    bool isValid() const;

    QByteArray encode(const QString& text) const;
    QString decode(const QByteArray& bytes) const;

  private:
    QString m_name;
};

}  // namespace devices
