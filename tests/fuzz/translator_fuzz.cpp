// Fuzz target for the SQL tokenizer and the Oracle translator: any input either translates or
// fails with DatabaseError; nothing else may escape, crash or hang.
//
// Built with clang and PESAGEM_LIBFUZZER=ON it is a libFuzzer target; otherwise main() below
// mutates a set of seed statements for a given number of iterations.
#include <QHash>
#include <QRandomGenerator>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/db/oracle/program.h"
#include "platform/db/tokenizer.h"
#include "platform/errors.h"

namespace {

// Routines like the plant database's, including one that calls itself.
class FakeCatalog : public db::oracle::RoutineCatalog {
  public:
    std::optional<db::oracle::Routine> find(const QString& name) override {
        using db::oracle::Routine;
        static const QHash<QString, Routine> routines = {
            {"KORVA.PKG_KORVA.SET_EMPRESA",
             Routine{Routine::Procedure,
                     "KORVA.PKG_KORVA.SET_EMPRESA",
                     {"P_EMPRESA"},
                     "SELECT ora_session_set('EMPRESA', :P_EMPRESA) FROM DUAL;"}},
            {"KORVA.PKG_KORVA.GET_EMPRESA", Routine{Routine::Function,
                                                    "KORVA.PKG_KORVA.GET_EMPRESA",
                                                    {},
                                                    "NVL(ora_session_get('EMPRESA'), 1)"}},
            {"KORVA.LOOP", Routine{Routine::Procedure, "KORVA.LOOP", {}, "KORVA.LOOP;"}},
            {"KORVA.F", Routine{Routine::Function, "KORVA.F", {"X"}, "KORVA.F(:X) + 1"}},
        };
        const auto it = routines.constFind(name);
        if (it == routines.constEnd()) return std::nullopt;
        return *it;
    }
};

void translateOne(const QString& sql) {
    FakeCatalog catalog;
    db::tokenize(sql);
    db::findParams(sql);
    try {
        db::oracle::translate(sql, db::oracle::Dialect::Sqlite, &catalog);
    } catch (const DatabaseError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    translateOne(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}

#ifndef PESAGEM_LIBFUZZER
int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    const QStringList seeds = {
        "select * from korva.korva_session where name like '*BDE*%' order by n_value",
        "delete korva.korva_session where name like '*BDE*%'",
        "BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); COMMIT; END;",
        "select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual",
        "SELECT ROWNUM LINHA, X.* FROM (SELECT A FROM KORVA_PEC.T ORDER BY A DESC) X WHERE ROWNUM "
        "<= 3",
        "SELECT TO_CHAR(ROUND(:p / 15, 1), 'FM999G990D00', 'NLS_NUMERIC_CHARACTERS='',.''') FROM "
        "DUAL",
        "BEGIN UPDATE KORVA.B SET V = :v WHERE ID = :id; IF SQL%ROWCOUNT = 0 THEN INSERT INTO "
        "KORVA.B "
        "(ID, V) VALUES (:id, :v); END IF; COMMIT; END;",
        "CREATE TABLE KORVA_PEC.T (ID NUMBER(10,2) DEFAULT SYSDATE - 1, CONSTRAINT PK PRIMARY KEY "
        "(ID))",
        "CREATE OR REPLACE FUNCTION KORVA.X(P NUMBER) RETURN NUMBER IS BEGIN RETURN :P || 'a'; "
        "END;",
        "SELECT CASE WHEN NVL(A, 0) = 0 THEN DECODE(B, 1, 'x', '') END FROM KORVA_PEC.T r, DUAL",
        "BEGIN KORVA.LOOP; END;",
        "SELECT KORVA.F(1) FROM DUAL",
        "SET ROLE KORVA_USER IDENTIFIED BY :pwd",
    };
    static const char kAlphabet[] = "()'\";:,.+-*/|=<>%\n ABCDEFNULROWMSEQTHIN0123456789_$#";
    QRandomGenerator rng(12345);
    for (long i = 0; i < iterations; ++i) {
        QString s = seeds[rng.bounded(static_cast<int>(seeds.size()))];
        const int edits = 1 + rng.bounded(8);
        for (int e = 0; e < edits && !s.isEmpty(); ++e) {
            const int pos = rng.bounded(static_cast<int>(s.size()));
            switch (rng.bounded(4)) {
                case 0:
                    s.remove(pos, 1 + rng.bounded(6));
                    break;
                case 1:
                    s.insert(pos,
                             QChar::fromLatin1(kAlphabet[rng.bounded(int(sizeof kAlphabet) - 1)]));
                    break;
                case 2:
                    s.insert(pos, seeds[rng.bounded(static_cast<int>(seeds.size()))].mid(
                                      rng.bounded(20), 30));
                    break;
                default:
                    s.insert(pos, QString(rng.bounded(300), u'('));
                    break;
            }
        }
        translateOne(s);
    }
    std::printf("translator fuzz: %ld inputs\n", iterations);
    return 0;
}
#endif
