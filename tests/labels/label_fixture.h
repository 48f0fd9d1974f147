/*
 * Shared fixture for the label printing tests. PtyPrinter captures the bytes sent to a serial-like
 * port. LabelTest, run once per database backend, builds a plant database, selects company 1 and
 * creates the printer object. It also adds a trigger that logs each update of a layout's
 * DATA_UTILIZACAO into USO_LAYOUT. Tests seed layouts with templateLayout or fieldLayout, print,
 * then check the port files, workFiles, uses and the recorded dialog texts. The constructor points
 * XDG_RUNTIME_DIR into the temporary folder before SetUp runs, and the destructor puts the old
 * value back.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "labels/imprime_etq_class.h"
#include "plantdb/fixture.h"
#include "platform/db/backend.h"
#include "platform/db/database.h"
#include "platform/ui/dialogs.h"
#include "support/backend_db.h"

// A printer on a serial line: a pseudo-terminal in raw mode whose device name is the port. It
// keeps every label written to it, where a file port would keep only the last.
class PtyPrinter {
  public:
    PtyPrinter() {
        termios raw{};
        // cfmakeraw turns off echo and CR/LF translation, so the bytes read from the master are
        // exactly the bytes written to the device.
        cfmakeraw(&raw);
        char name[128] = {};
        // If openpty fails, m_name stays empty; tests check port().isEmpty() before printing to
        // it.
        if (::openpty(&m_master, &m_slave, name, &raw, nullptr) == 0)
            m_name = QString::fromLatin1(name);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPrinter() {
        // -1 marks an end that openpty never set, so only opened descriptors are closed.
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
    }
    PtyPrinter(const PtyPrinter&) = delete;
    PtyPrinter& operator=(const PtyPrinter&) = delete;

    QString port() const { return m_name; }
    // Reads until poll sees no data for 200 ms, so output written just before the call is still
    // caught. A second call returns only bytes that arrived after the first.
    QByteArray received() {
        QByteArray data;
        char buffer[4096];
        pollfd p{m_master, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) break;
            data.append(buffer, n);
        }
        return data;
    }

  private:
    // Master end, read by received(); stays -1 if openpty fails.
    int m_master = -1;
    int m_slave = -1;
    QString m_name;
};

// A plant database (on each backend) with company 1 logged in, the label printer on its session,
// a temporary folder for port files and the work folder (the runtime folder, XDG_RUNTIME_DIR,
// points into it), recorded dialogs, and a count of each layout's recorded uses.
class LabelTest : public ::testing::TestWithParam<TestBackend> {
  protected:
    LabelTest() {
        // The old value is kept so the destructor can restore it for tests that run later in the
        // same process.
        m_oldTmp = qgetenv("XDG_RUNTIME_DIR");
        const QString tmp = QDir(out.path()).filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        // The XDG base directory rules expect the runtime folder to be accessible only by its
        // owner (mode 0700).
        QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(tmp));
    }
    void SetUp() override {
        BACKEND_DB_OR_SKIP(temp, GetParam());
        plant = std::make_unique<plantdb::Fixture>(*temp.db);
        // Company 1 is set on the session before the printer is built or anything prints.
        temp.db->execute(QStringLiteral("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:E); END;"), {{"E", 1}});
        // printer is an optional so it can be built here, once the database exists, rather than
        // when the fixture is constructed.
        printer.emplace(*temp.db);
        // Every stamp of a layout's last use leaves a row, so tests can count the uses.
        db::Backend& native = temp.db->backend();
        // The table and trigger use each backend's own dialect, so they go through the backend's
        // native execution instead of temp.db->execute.
        native.execNative(QStringLiteral("CREATE TABLE USO_LAYOUT (ID INTEGER)"), {});
        // PostgreSQL needs a separate trigger function. The other branch writes the body inline
        // and quotes the dotted table name as a single identifier.
        if (temp.isPostgres()) {
            native.execNative(
                QStringLiteral("CREATE FUNCTION uso_layout() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN INSERT INTO uso_layout VALUES (NEW.id_layout_exp); "
                               "RETURN NEW; END $$"),
                {});
            native.execNative(
                QStringLiteral("CREATE TRIGGER trg_uso_layout AFTER UPDATE OF data_utilizacao ON "
                               "korva_ven.layout_exp FOR EACH ROW EXECUTE FUNCTION uso_layout()"),
                {});
        } else {
            native.execNative(
                QStringLiteral("CREATE TRIGGER TRG_USO_LAYOUT AFTER UPDATE OF DATA_UTILIZACAO ON "
                               "\"KORVA_VEN.LAYOUT_EXP\" BEGIN INSERT INTO USO_LAYOUT VALUES "
                               "(NEW.ID_LAYOUT_EXP); END"),
                {});
        }
    }
    ~LabelTest() override { qputenv("XDG_RUNTIME_DIR", m_oldTmp); }

    // Port files sit directly in the temporary folder, beside tmp. For example, port("p101.txt")
    // is <out>/p101.txt.
    QString port(const QString& name) const { return QDir(out.path()).filePath(name); }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A missing or unreadable file reads as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString workFolder() const {
        // Below the redirected runtime folder, so the folder lies inside out and is deleted with
        // it.
        return QDir(out.path()).filePath(QStringLiteral("tmp/pesagem/KORVA"));
    }
    QStringList workFiles() const {
        return QDir(workFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    // Each stamp of DATA_UTILIZACAO adds one row, so the count is the number of recorded uses.
    // With no row returned, the invalid QVariant converts to 0.
    qint64 uses(int layout) {
        return temp.db
            ->execute(QStringLiteral("SELECT COUNT(*) FROM USO_LAYOUT WHERE ID = :ID"),
                      {{"ID", layout}})
            .rows.value(0)
            .value(0)
            .toLongLong();
    }

    // A template layout (NOVO_LAYOUT = 1) with the same ZPL text for every resolution unless
    // given separately.
    void templateLayout(int id, const QString& sql, const QString& zpl,
                        const QString& zpl300 = QString(), const QString& zpl600 = QString()) {
        // A null zpl300 or zpl600 falls back to zpl. An empty or blank non-null string is stored
        // as given, which is how a blank resolution text is seeded.
        temp.db->execute(
            QStringLiteral(
                "INSERT INTO KORVA_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, SQL, ATIVO, "
                "NOVO_LAYOUT, LAYOUT_ETIQUETA, LAYOUT_ETIQUETA_300DPI, "
                "LAYOUT_ETIQUETA_600DPI) VALUES (:ID, 'TESTE', :SQL, 1, 1, :Z1, :Z2, :Z3)"),
            {{"ID", id},
             {"SQL", sql},
             {"Z1", zpl},
             {"Z2", zpl300.isNull() ? zpl : zpl300},
             {"Z3", zpl600.isNull() ? zpl : zpl600}});
    }

    // One field of a field layout. record groups fields into records; fixed is stored on the
    // record and taken from the first field of that record.
    struct Field {
        int record;
        bool fixed;
        QString type;
        QVariant format;
        QVariant size;
        QString content;
        bool trim = false;
    };
    // A field layout (NOVO_LAYOUT = 0) with its records and fields, in the order given.
    void fieldLayout(int id, const QString& sql, const QList<Field>& fields, int active = 1,
                     const QString& description = QStringLiteral("CAMPOS")) {
        temp.db->execute(
            QStringLiteral(
                "INSERT INTO KORVA_VEN.LAYOUT_EXP (ID_LAYOUT_EXP, DESCRICAO, SQL, ATIVO, "
                "NOVO_LAYOUT) VALUES (:ID, :D, :SQL, :A, 0)"),
            {{"ID", id}, {"D", description}, {"SQL", sql}, {"A", active}});
        QList<int> records;
        int order = 0;
        for (const Field& f : fields) {
            // Record ids are id*100 + record number: layout 3, record 2 gives 302. This keeps ids
            // of different layouts apart while record numbers stay below 100.
            const int recordId = id * 100 + f.record;
            // Only a record's first field creates its row, so the fixed value of later fields of
            // that record is ignored.
            if (!records.contains(f.record)) {
                records.append(f.record);
                temp.db->execute(
                    QStringLiteral(
                        "INSERT INTO KORVA_VEN.LAYOUT_EXP_REGISTRO (ID_LAYOUT_EXP_REGISTRO, "
                        "ID_LAYOUT_EXP, ORDEM, FIXO) VALUES (:R, :L, :O, :F)"),
                    {{"R", recordId}, {"L", id}, {"O", f.record}, {"F", f.fixed ? 1 : 0}});
            }
            // Field ids are id*1000 plus a running count over all of the layout's fields, and
            // ORDEM is that same count. Layout 3's fields therefore get 3001, 3002, … with ORDEM
            // 1, 2, … across records.
            temp.db->execute(
                QStringLiteral(
                    "INSERT INTO KORVA_VEN.LAYOUT_EXP_CAMPO (ID_LAYOUT_EXP_CAMPO, "
                    "ID_LAYOUT_EXP_REGISTRO, ORDEM, TIPO, FORMATO, TAMANHO, CONTEUDO, "
                    "ELIMINA_ESPACO_VAZIO) VALUES (:C, :R, :O, :T, :FMT, :TAM, :CONT, :E)"),
                {{"C", id * 1000 + ++order},
                 {"R", recordId},
                 {"O", order},
                 {"T", f.type},
                 {"FMT", f.format},
                 {"TAM", f.size},
                 {"CONT", f.content},
                 {"E", f.trim ? 1 : 0}});
        }
    }

    // The texts of all dialogs recorded so far, in order, used in assertion messages.
    QStringList dialogTexts() const {
        QStringList texts;
        for (const auto& e : dialogs.entries()) texts.append(e.text);
        return texts;
    }

    // out is declared first, so it is constructed before the constructor body uses its path and
    // destroyed after every other member.
    QTemporaryDir out;
    BackendDb temp;
    std::unique_ptr<plantdb::Fixture> plant;
    ui::DialogRecorder dialogs;
    std::optional<TImprimeEtqClass> printer;

  private:
    QByteArray m_oldTmp;
};
