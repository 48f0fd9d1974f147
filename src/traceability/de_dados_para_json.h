/*
 * Describes how one dataset column maps to a field of a traceability JSON message: the dataset
 * column name, the API field name, and the value type that decides how the field is written. It is
 * a plain mutable value; nothing here reads data or produces JSON.
 */
#pragma once

#include <QString>

// How a message field's value is written.
enum class TJSONTipoCampo {
    tpString,
    tpNumeric,
    tpInteger,
    tpBoolean,
    tpDate,
    tpDateTime,
    tpMoney
};

// Ties a dataset column to a JSON field of a traceability message.
class TDeDadosParaJSON {
  public:
    TDeDadosParaJSON(const QString& ANomeColunaDataSet, TJSONTipoCampo ATipoDoCampoJSon,
                     const QString& ANomeColunaAPI)
        : m_nomeColunaDataSet(ANomeColunaDataSet),
          m_nomeColunaAPI(ANomeColunaAPI),
          m_tipo(ATipoDoCampoJSon) {}

    const QString& NomeColunaDataSet() const { return m_nomeColunaDataSet; }
    const QString& NomeColunaAPI() const { return m_nomeColunaAPI; }
    TJSONTipoCampo TipoDoCampoJSON() const { return m_tipo; }
    void setNomeColunaDataSet(const QString& v) { m_nomeColunaDataSet = v; }
    void setNomeColunaAPI(const QString& v) { m_nomeColunaAPI = v; }
    void setTipoDoCampoJSON(TJSONTipoCampo v) { m_tipo = v; }

  private:
    QString m_nomeColunaDataSet;
    QString m_nomeColunaAPI;
    TJSONTipoCampo m_tipo;
};
