#pragma once

#include <QColor>
#include <QStringList>
#include <optional>

#include "search/parametros_pesquisa.h"
#include "search/pesquisa_base.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QTableView;

// The search dialog of the report windows: a column search like TF_PesquisaGlobal5, plus ticking
// several rows, an active/inactive filter, and a list of texts as its result. Created once at
// library start; each use fills parametrosPesquisa and calls Open.
class TF_PesquisaGlobal5Report : public TF_PesquisaBase {
    Q_OBJECT
  public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);

    static constexpr int kColunasGrade = 11;  // selection, nine data columns, active flag
    static inline const QColor kCorSelecao = QColor(0x0A, 0x24, 0x6A);

    TParametrosPesquisa parametrosPesquisa;

    QToolButton* B_Localiza = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;
    QFrame* pnlAtivo = nullptr;
    QCheckBox* chkAtivos = nullptr;
    QCheckBox* chkInativos = nullptr;
    QFrame* pnlMultiplasSelecao = nullptr;
    QToolButton* b_SelecionarTodos = nullptr;
    QToolButton* b_DesmarcarTodos = nullptr;
    QToolButton* b_InverterSelecao = nullptr;
    QTableView* cxGrid1 = nullptr;
    PesquisaGridModel* DataSource1 = nullptr;

    // The chosen values as texts, or none when the user cancels or anything fails (the failure
    // is not shown). The parameters are back at their defaults afterwards.
    std::optional<QStringList> Open();

    void LimparParametros();
    void MontarConsulta();
    void B_LocalizaClick();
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

  private:
    enum class Marca { Todos, Nenhum, Inverter };
    void marcar(Marca marca);
    void montarSql();
    void vincular(int coluna, const QString& campo);
    QColor corTexto(int linha) const;

    bool m_barraEmUso = false;
    bool m_filtroAtivo = false;
    bool m_ajustarConteudo = false;
    QString m_campoAtivo;  // the active flag's field name as the query gives it
    QString m_campoSel;    // the selection field's name
};
