#include "traceability/json_mapping.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/db/dataset.h"
#include "platform/errors.h"

namespace {

JsonValue valorDoCampo(db::DataSet& ds, const TDeDadosParaJSON& e) {
    db::Field* f = ds.findField(e.NomeColunaDataSet());
    // A missing column still yields its key: an empty string, false or 0 for those types, and null
    // for date types.
    if (!f) {
        switch (e.TipoDoCampoJSON()) {
            case TJSONTipoCampo::tpString:
                return JsonValue::fromString(QString());
            case TJSONTipoCampo::tpBoolean:
                return JsonValue::fromBool(false);
            case TJSONTipoCampo::tpNumeric:
            case TJSONTipoCampo::tpInteger:
                return JsonValue::fromInteger(0);
            default:
                return JsonValue();
        }
    }
    switch (e.TipoDoCampoJSON()) {
        case TJSONTipoCampo::tpString:
            return JsonValue::fromString(f->asString());
        case TJSONTipoCampo::tpNumeric:
            // An integer column under tpNumeric stays an integer value rather than becoming a
            // float.
            if (f->dataType() == db::FieldType::Integer)
                return JsonValue::fromInteger(f->asInteger());
            return JsonValue::fromFloat(f->asFloat());
        case TJSONTipoCampo::tpInteger:
            return JsonValue::fromInteger(f->asInteger());
        case TJSONTipoCampo::tpBoolean:
            return JsonValue::fromBool(f->asBoolean());
        case TJSONTipoCampo::tpDate:
            // A blank date gives null instead of a date converted from an empty value.
            if (f->asString().trimmed().isEmpty()) return JsonValue();
            return JsonValue::fromString(f->asDateTime().date().toString(u"yyyy-MM-dd"));
        case TJSONTipoCampo::tpDateTime:
            if (f->asString().trimmed().isEmpty()) return JsonValue();
            return JsonValue::fromString(f->asDateTime().toString(u"yyyy-MM-ddThh:mm:ss.zzz"));
        case TJSONTipoCampo::tpMoney:
            break;
    }
    return JsonValue();
}

}  // namespace

JsonValue MontarObjetoLinha(db::DataSet& ADataSet, const TListaDeDadosParaJSON& ALista) {
    JsonValue obj = JsonValue::object();
    for (int i = 0; i < ALista.Count(); ++i) {
        const TDeDadosParaJSON& e = ALista.Item(i);
        // tpMoney entries are skipped, so their key is absent from the object, not null.
        if (e.TipoDoCampoJSON() == TJSONTipoCampo::tpMoney) continue;
        obj.set(e.NomeColunaAPI(), valorDoCampo(ADataSet, e));
    }
    return obj;
}

void MontarJSONObjeto(db::DataSet* ADataSet, const TListaDeDadosParaJSON& ALista, QString& AJSON,
                      const QString& notas, bool comNotas) {
    // Cleared first, so a null dataset leaves an empty text.
    AJSON.clear();
    if (!ADataSet) return;
    JsonValue obj = MontarObjetoLinha(*ADataSet, ALista);
    if (comNotas) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(notas.toUtf8(), &err);
        // Notes that do not parse raise. Otherwise the parsed array or object becomes the
        // notas_fiscais value as it is.
        if (err.error != QJsonParseError::NoError)
            throw Error(QStringLiteral("Invalid JSON in notas_fiscais: ") + err.errorString());
        obj.set(QStringLiteral("notas_fiscais"),
                doc.isArray() ? JsonValue::fromQt(doc.array()) : JsonValue::fromQt(doc.object()));
    }
    AJSON = obj.toText();
}

void MontarJSONArray(db::DataSet* ADataSet, const TListaDeDadosParaJSON& ALista, QString& AJSON) {
    AJSON.clear();
    if (!ADataSet) return;
    JsonValue arr = JsonValue::array();
    // The walk leaves the cursor at the end of the rows, and an empty dataset gives "[]".
    ADataSet->first();
    while (!ADataSet->eof()) {
        arr.append(MontarObjetoLinha(*ADataSet, ALista));
        ADataSet->next();
    }
    AJSON = arr.toText();
}

QString ReplaceHexToString(const QString& texto) {
    QString s = texto;
    qsizetype pos;
    // Each pass handles the first escape left in the text, until none remain.
    while ((pos = s.indexOf(QLatin1String("\\u"))) >= 0) {
        const QString escape = s.mid(pos, 6);
        bool ok = false;
        // The escape needs all six characters and four hex digits. The sign check rejects digits
        // that toUInt would read as signed.
        const uint code = escape.size() == 6 ? escape.mid(2, 4).toUInt(&ok, 16) : 0;
        if (!ok || escape.mid(2).contains(u'+') || escape.mid(2).contains(u'-'))
            throw Error(QStringLiteral("'%1' is not a valid hexadecimal escape").arg(escape));
        s.replace(escape, QString(QChar(static_cast<char16_t>(code & 0xFF))));
    }
    return s;
}
