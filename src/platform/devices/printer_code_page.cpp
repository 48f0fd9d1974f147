#include "platform/devices/printer_code_page.h"

#include <iconv.h>

#include <cerrno>

namespace devices {

namespace {

// One iconv conversion, closed on scope exit.
class Converter {
  public:
    Converter(const QByteArray& to, const QByteArray& from)
        : m_cd(iconv_open(to.constData(), from.constData())) {}
    ~Converter() {
        if (ok()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as possible; a sequence that cannot be converted becomes `replacement`
    // (already in the target encoding) and the input moves on by `skip` bytes.
    QByteArray run(const QByteArray& in, const QByteArray& replacement, size_t skip) const {
        QByteArray out;
        if (!ok()) return out;
        char* src = const_cast<char*>(in.constData());
        size_t left = static_cast<size_t>(in.size());
        char buffer[1024];
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t r = iconv(m_cd, &src, &left, &dst, &room);
            out.append(buffer, dst - buffer);
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // EILSEQ or EINVAL: an unconvertible or cut-off sequence.
                out.append(replacement);
                const size_t step = std::min(skip, left);
                src += step;
                left -= step;
            }
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &dst, &room);
        out.append(buffer, dst - buffer);
        return out;
    }

  private:
    iconv_t m_cd;
};

}  // namespace

PrinterCodePage::PrinterCodePage(const QString& name)
    : m_name(name.trimmed().isEmpty() ? QString::fromLatin1(kDefault) : name.trimmed()) {}

bool PrinterCodePage::isValid() const {
    return Converter(m_name.toLatin1(), "UTF-16LE").ok();
}

QByteArray PrinterCodePage::encode(const QString& text) const {
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // UTF-16 input moves on one code unit at a time past a character the page lacks.
    return Converter(m_name.toLatin1(), "UTF-16LE").run(utf16, "?", 2);
}

QString PrinterCodePage::decode(const QByteArray& bytes) const {
    const QByteArray utf16 =
        Converter("UTF-16LE", m_name.toLatin1()).run(bytes, QByteArray("\xFD\xFF", 2), 1);
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

}  // namespace devices
