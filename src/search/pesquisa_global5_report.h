#pragma once

#include <QColor>
#include <QStringList>
#include <optional>

#include "search/parametros_pesquisa.h"
#include "search/pesquisa_global5.h"

class QCheckBox;
class QTableView;

// The search dialog of the report windows: the column search of TF_PesquisaGlobal5 (its bar, with
// "&Maiúsculas" first, its toolbar button, its grid and query), plus ticking several rows, an
// active/inactive filter, and a list of texts as its result. Its own statement replaces the
// inherited Open (which it does not use). Created once at library start; each use fills
// parametrosPesquisa and calls Open.
class TF_PesquisaGlobal5Report : public TF_PesquisaGlobal5 {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);

    static constexpr int kColunasGrade = 11;  // selection, nine data columns, active flag
    static inline const QColor kCorSelecao = QColor(0x0A, 0x24, 0x6A);

    TParametrosPesquisa parametrosPesquisa;

    QFrame* pnlAtivo = nullptr;  // at the end of the search bar
    QCheckBox* chkAtivos = nullptr;
    QCheckBox* chkInativos = nullptr;
    QFrame* pnlMultiplasSelecao = nullptr;
    QToolButton* b_SelecionarTodos = nullptr;
    QToolButton* b_DesmarcarTodos = nullptr;
    QToolButton* b_InverterSelecao = nullptr;
    // The inherited grid (DBGrid1) under this dialog's name, with its fixed columns.
    QTableView* cxGrid1 = nullptr;

    // The chosen values as texts, or none when the user cancels or anything fails (the failure
    // is not shown). The parameters are back at their defaults afterwards.
    std::optional<QStringList> Open();

    void LimparParametros();
    void MontarConsulta();
    // The bar's search on the caller's statement, within the active filter.
    void B_LocalizaClick() override;
    void b_SelecionarTodosClick();
    void b_DesmarcarTodosClick();
    void b_InverterSelecaoClick();

    // Whether the active filter is in use for the current Open.
    bool filtroAtivo() const { return m_filtroAtivo; }

  protected:
    void FormShow() override;
    bool teclaPesquisa(QWidget* alvo, Tecla tecla) override;
    void aplicarLayoutGrade() override;
    void linhaDuploClique() override;
    // A title click does not sort: every search rebuilds the statement.
    void tituloClicado(int coluna) override { Q_UNUSED(coluna); }
    void acrescentarCondicoes(QStringList& linhas) const override;

  private:
    enum class Marca { Todos, Nenhum, Inverter };
    void marcar(Marca marca);
    void montarSql();
    void vincular(int coluna, const QString& campo);
    QColor corTexto(int linha) const;

    bool m_filtroAtivo = false;
    bool m_ajustarConteudo = false;
    QString m_campoAtivo;  // the active flag's field name as the query gives it
    QString m_campoSel;    // the selection field's name
};
