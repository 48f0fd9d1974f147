#include "traceability/json_mapping.h"

#include <gtest/gtest.h>

#include "app.h"
#include "platform/db/dataset.h"
#include "platform/errors.h"
#include "traceability/json_value.h"
#include "traceability/mapeamentos_ecotrace.h"

namespace {

using db::FieldType;

// Each case pairs an input with its exact quoted output.
struct EscapeCase {
    const char* input;
    const char* written;
};

TEST(JsonWriter, EscapesEverythingOutsideTheSafeSet) {
    const EscapeCase cases[] = {
        {"abcXYZ019", R"("abcXYZ019")"},
        {"@!$'()*-._", R"("@!$'()*-._")"},
        {"a b", R"("a\u0020b")"},
        {"a,b", R"("a\u002Cb")"},
        {"\"q\" \\", R"("\"q\"\u0020\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"</a>/", R"("\u003C\/a\u003E\u002F")"},
        {"\x01", R"("\u0001")"},
        {"ação", R"("a\u00E7\u00E3o")"},
        {"€", R"("\u20AC")"},
    };
    for (const EscapeCase& c : cases)
        EXPECT_EQ(JsonValue::quote(QString::fromUtf8(c.input)), QString::fromUtf8(c.written))
            << c.input;
}

TEST(JsonWriter, ObjectsArraysAndScalarsWithoutWhitespace) {
    // Floats are written as strings with two decimals, while integers and bools are written bare.
    // A default JsonValue prints null. Keys keep their insertion order.
    JsonValue o = JsonValue::object();
    o.set(QStringLiteral("b"), JsonValue::fromInteger(-3));
    o.set(QStringLiteral("a"), JsonValue::fromFloat(245.5));
    o.set(QStringLiteral("n"), JsonValue());
    JsonValue arr = JsonValue::array();
    arr.append(JsonValue::fromBool(true));
    arr.append(JsonValue::fromFloat(1));
    arr.append(JsonValue::fromFloat(0.005 + 1e-12));
    o.set(QStringLiteral("l"), arr);
    // "B" matches the existing "b" with case ignored. The value changes in its original slot, and
    // the key stays "b".
    o.set(QStringLiteral("B"),
          JsonValue::fromString(QStringLiteral("x")));  // replaces "b" in place
    EXPECT_EQ(o.toText(),
              QStringLiteral(R"({"b":"x","a":"245.50","n":null,"l":[true,"1.00","0.01"]})"));
    EXPECT_EQ(JsonValue::object().toText(), QStringLiteral("{}"));
    EXPECT_EQ(JsonValue::array().toText(), QStringLiteral("[]"));
}

// The one-record dataset of the weighing window.
void pesoDataSet(db::MemDataSet& ds, double peso, int banda, int seq, const QDate& dia) {
    ds.addField(QStringLiteral("PESO"), FieldType::Float);
    ds.addField(QStringLiteral("CARCACA"), FieldType::Integer);
    ds.addField(QStringLiteral("DATA_ABATE"), FieldType::DateTime);
    ds.addField(QStringLiteral("SEQUENCIA"), FieldType::Integer);
    ds.addField(QStringLiteral("ID_LOTE_ECOTRACE"), FieldType::String, 40);
    // createDataSet must follow all addField calls and come before append. post then commits the
    // single record.
    ds.createDataSet();
    ds.append();
    ds.fieldByName(QStringLiteral("PESO")).setAsFloat(peso);
    ds.fieldByName(QStringLiteral("CARCACA")).setAsInteger(banda);
    ds.fieldByName(QStringLiteral("DATA_ABATE")).setAsDateTime(QDateTime(dia, QTime(0, 0)));
    ds.fieldByName(QStringLiteral("SEQUENCIA")).setAsInteger(seq);
    ds.fieldByName(QStringLiteral("ID_LOTE_ECOTRACE")).setAsString(QStringLiteral("4711-3"));
    ds.post();
}

TEST(JsonMapping, WeightUpdateMessageIsByteExact) {
    db::MemDataSet ds;
    pesoDataSet(ds, 245.5, 2, 57, QDate(2024, 3, 14));
    QString json;
    // The mapping list, not the dataset's column order, sets the key order. The date is written
    // without a time, and PESO 245.5 becomes "245.50".
    MontarJSONObjeto(&ds, MapeamentosEcoTrace().AtualizaPeso, json);
    EXPECT_EQ(
        json,
        QStringLiteral(
            R"({"in_dt_abate":"2024-03-14","in_nr_sequencial":57,"in_nr_banda":2,"in_peso":"245.50"})"));
    // The same string is overwritten, not appended to. CancelaPeso keeps the first three keys and
    // replaces the weight with the lot text.
    MontarJSONObjeto(&ds, MapeamentosEcoTrace().CancelaPeso, json);
    EXPECT_EQ(
        json,
        QStringLiteral(
            R"({"in_dt_abate":"2024-03-14","in_nr_sequencial":57,"in_nr_banda":2,"in_nr_lote_abate":"4711-3"})"));
}

TEST(JsonMapping, FieldValuesByTypeAndDefaults) {
    db::MemDataSet ds;
    ds.addField(QStringLiteral("F"), FieldType::Float);
    ds.addField(QStringLiteral("I"), FieldType::Integer);
    ds.addField(QStringLiteral("D"), FieldType::DateTime);
    ds.addField(QStringLiteral("T"), FieldType::DateTime);
    ds.addField(QStringLiteral("S"), FieldType::String);
    ds.createDataSet();
    ds.append();
    ds.fieldByName(QStringLiteral("F")).setAsFloat(1);
    ds.fieldByName(QStringLiteral("I")).setAsInteger(1);
    // The milliseconds are set so the tpDateTime text can show them as ".250".
    ds.fieldByName(QStringLiteral("T"))
        .setAsDateTime(QDateTime(QDate(2024, 3, 14), QTime(10, 5, 33, 250)));
    ds.fieldByName(QStringLiteral("S")).setAsString(QStringLiteral("FAZENDA BOA, VISTA"));
    ds.post();

    using enum TJSONTipoCampo;
    TListaDeDadosParaJSON l;
    l.Add(QStringLiteral("f"), tpNumeric, QStringLiteral("float"));  // column case ignored
    l.Add(QStringLiteral("I"), tpNumeric, QStringLiteral("int"));
    l.Add(QStringLiteral("D"), tpDate, QStringLiteral("nulldate"));
    l.Add(QStringLiteral("T"), tpDateTime, QStringLiteral("stamp"));
    l.Add(QStringLiteral("S"), tpString, QStringLiteral("text"));
    l.Add(QStringLiteral("I"), tpMoney, QStringLiteral("money"));
    l.Add(QStringLiteral("I"), tpBoolean, QStringLiteral("flag"));
    // A blank column name yields each type's default: "" for strings, 0 for numbers, false for
    // booleans and null for dates. The tpMoney entries ("money", "mm") do not appear in the
    // expected text.
    l.Add(QStringLiteral(" "), tpString, QStringLiteral("ms"));
    l.Add(QStringLiteral(" "), tpNumeric, QStringLiteral("mn"));
    l.Add(QStringLiteral(" "), tpInteger, QStringLiteral("mi"));
    l.Add(QStringLiteral(" "), tpBoolean, QStringLiteral("mb"));
    l.Add(QStringLiteral(" "), tpDate, QStringLiteral("md"));
    l.Add(QStringLiteral(" "), tpDateTime, QStringLiteral("mt"));
    l.Add(QStringLiteral(" "), tpMoney, QStringLiteral("mm"));
    QString json;
    MontarJSONObjeto(&ds, l, json);
    // D was never set, so it prints null. The colons of the timestamp and the space and comma of
    // the text are escaped.
    EXPECT_EQ(json, QStringLiteral(R"({"float":"1.00","int":1,"nulldate":null,)"
                                   R"("stamp":"2024-03-14T10\u003A05\u003A33.250",)"
                                   R"("text":"FAZENDA\u0020BOA\u002C\u0020VISTA","flag":true,)"
                                   R"("ms":"","mn":0,"mi":0,"mb":false,"md":null,"mt":null})"));
    // Decoding the escapes brings the original field text back.
    EXPECT_TRUE(
        ReplaceHexToString(json).contains(QStringLiteral(R"("text":"FAZENDA BOA, VISTA")")));

    TListaDeDadosParaJSON vazia;
    // An empty list gives "{}". A null dataset gives an empty string in place of the previous
    // text.
    MontarJSONObjeto(&ds, vazia, json);
    EXPECT_EQ(json, QStringLiteral("{}"));
    MontarJSONObjeto(nullptr, l, json);
    EXPECT_TRUE(json.isEmpty());
}

TEST(JsonMapping, ArrayOfRowsAndEmbeddedInvoices) {
    db::MemDataSet notas;
    notas.addField(QStringLiteral("CHAVE_ACESSO"), FieldType::String);
    notas.addField(QStringLiteral("NUMERO_NOTA_FISCAL_PRODUTOR"), FieldType::String);
    notas.addField(QStringLiteral("SERIE"), FieldType::String);
    notas.createDataSet();
    for (const char* n : {"1", "2"}) {
        notas.append();
        notas.fieldByName(QStringLiteral("CHAVE_ACESSO"))
            .setAsString(QStringLiteral("K") + QLatin1String(n));
        notas.fieldByName(QStringLiteral("NUMERO_NOTA_FISCAL_PRODUTOR"))
            .setAsString(QLatin1String(n));
        notas.post();
    }
    QString arr;
    // One object is written per row, in row order. The unset SERIE gives "". The walk ends with
    // the dataset at eof.
    MontarJSONArray(&notas, MapeamentosEcoTrace().NotasFiscais, arr);
    EXPECT_EQ(
        arr,
        QStringLiteral(
            R"([{"chave":"K1","numero":"1","serie":""},{"chave":"K2","numero":"2","serie":""}])"));
    EXPECT_TRUE(notas.eof());

    db::MemDataSet vazio;
    vazio.addField(QStringLiteral("X"), FieldType::String);
    vazio.createDataSet();
    // With no rows the result is "[]", even though the dataset lacks the mapped columns.
    MontarJSONArray(&vazio, MapeamentosEcoTrace().NotasFiscais, arr);
    EXPECT_EQ(arr, QStringLiteral("[]"));

    TListaDeDadosParaJSON l;
    l.Add(QStringLiteral("X"), TJSONTipoCampo::tpString, QStringLiteral("x"));
    vazio.append();
    vazio.post();
    QString obj;
    // The given array text is placed under "notas_fiscais" after the mapped fields, and the
    // whitespace inside it is removed in the output.
    MontarJSONObjeto(&vazio, l, obj, QStringLiteral(R"([{"chave": "K1", "n": 2}])"), true);
    EXPECT_EQ(obj, QStringLiteral(R"({"x":"","notas_fiscais":[{"chave":"K1","n":2}]})"));
}

TEST(JsonMapping, ReplaceHexToString) {
    EXPECT_EQ(ReplaceHexToString(QStringLiteral(R"(a\u0020b\u00E7\u0020)")),
              QString::fromUtf8("a bç "));
    EXPECT_EQ(ReplaceHexToString(QStringLiteral(R"(\u0141)")),
              QStringLiteral("A"));  // low byte only
    EXPECT_EQ(ReplaceHexToString(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_THROW(ReplaceHexToString(QStringLiteral(R"(x\uZZ12)")), Error);
    EXPECT_THROW(ReplaceHexToString(QStringLiteral(R"(x\u12)")), Error);
}

TEST(JsonMapping, MessageListsKeepTheirFieldCounts) {
    const TMapeamentosEcoTrace& m = MapeamentosEcoTrace();
    // Adding or dropping a field in any of these lists changes its count and fails here.
    EXPECT_EQ(m.ClassificacaoAbate.Count(), 23);
    EXPECT_EQ(m.EscalaAbate.Count(), 36);
    EXPECT_EQ(m.CorrelacionamentoAbate.Count(), 8);
    EXPECT_EQ(m.AtualizaPesoResgate.Count(), 5);
}

}  // namespace
