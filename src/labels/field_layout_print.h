#pragma once

#include <QString>
#include <QStringList>

#include "platform/db/value.h"

struct TEtiqueta;
class TImprimeEtqClass;

// The layout row that imprimirEtiqueta has read.
struct LayoutRow {
    double id = 0;
    QString descricao;
    QString sql;
    db::Value ativo;  // 0 or null: inactive
};

// Prints a field layout: its records and fields become one SQL query over the layout's data
// query; the rows become label lines in a work file that is then sent to the port, or, with a
// Unicode field, one text sent directly. The layout's use is always recorded and, when asked,
// the slaughter records are marked as labelled.
class FieldLayoutPrint {
  public:
    FieldLayoutPrint(TImprimeEtqClass& owner, const TEtiqueta& etiqueta, const LayoutRow& layout);

    // True when rows were found and the label text was produced (and, in Unicode mode, sent).
    // Errors are shown as one warning; errors creating the work folder and sending the work
    // file reach the caller after the work file is deleted.
    bool run();

    // One field of a layout record (KORVA_VEN.LAYOUT_EXP_CAMPO with its record).
    struct Campo {
        int registro = 0;  // ORDEM of the record
        bool fixo = false;
        QString tipo;  // "V" column, "U" Unicode column, else constant
        db::Value formato;
        db::Value tamanho;
        QString conteudo;
        bool eliminaEspaco = false;
    };
    enum class Tipo { Constante, Numerico, DataHora, Texto };

    // Select expression of a field with its output name. The field's data never changes the
    // statement: the content goes in as a quoted identifier or literal, the format as a literal,
    // and the width only when it is a whole number (else an Error).
    static QString expressao(const Campo& campo, Tipo tipo);
    // Label lines of one row of the label query: columns of one group (name up to the first
    // underscore) are joined, each line trimmed.
    static QStringList linhas(const QStringList& colunas, const QStringList& valores);
    // The work folder: "KORVA" in the user's own runtime folder (never a shared temporary one).
    static QString pastaTrabalho();

  private:
    bool imprimir();
    QString escolherArquivo(const QString& pasta) const;

    TImprimeEtqClass& m_owner;
    const TEtiqueta& m_etiqueta;
    const LayoutRow& m_layout;
    QString m_arquivo;
};
