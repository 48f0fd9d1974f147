#pragma once

#include <QVariant>

#include "platform/ui/global_form5.h"
#include "search/pesquisa_sql.h"

// List only, or list with the search bar.
enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QTableView;
class QToolButton;
class PesquisaGridModel;

namespace db {
class Database;
class Query;
}  // namespace db
namespace ui {
class DbGrid;
}

// Common frame of the search dialogs: the toolbar strip with "&OK", "&Cancela" and the hidden
// "&Tabela", the pop-up menu, the query on the session handed to the dialog (setSessao), and a
// grid kept in step with the query's cursor. Each dialog decides what its keys do (teclaPesquisa)
// and what its show step does.
class TF_PesquisaBase : public TF_Global_Form5 {
    Q_OBJECT
  public:
    explicit TF_PesquisaBase(QWidget* parent = nullptr);

    QToolButton* B_OK = nullptr;
    QToolButton* B_Cancela = nullptr;
    QToolButton* B_Tabela = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Pesquisar1 = nullptr;  // search item (F3)
    QAction* OK1 = nullptr;
    QAction* Cancela1 = nullptr;
    QFrame* Panel1 = nullptr;  // search bar
    QLineEdit* Word_Search = nullptr;
    db::Query* Query = nullptr;

    // The session the dialog's query runs on; to be handed over before the first Open.
    void setSessao(db::Database& base);

    void B_OKClick();
    void B_CancelaClick();

    // The comparison part of a search condition; the value (or LIKE pattern) is kept to be bound
    // as a parameter by the search, never spliced into the statement.
    QString Predicado(const QString& operador, const QString& valor);

    // A field name as a column title: "NOME_PRODUTOR" reads "Nome Produtor".
    static QString legenda(const QString& campo);

    // The grid and its model (set by the dialog).
    QTableView* grade() const { return m_grade; }
    PesquisaGridModel* modelo() const { return m_modelo; }

  protected:
    enum class Tecla { Enter, F3 };  // Escape always cancels

    // Returns true when the dialog handled the key on that control.
    virtual bool teclaPesquisa(QWidget* alvo, Tecla tecla) = 0;
    virtual void FormShow() {}
    // Runs after every reset of the grid (hidden columns, widths).
    virtual void aplicarLayoutGrade();
    virtual void tituloClicado(int coluna) { Q_UNUSED(coluna); }
    virtual void linhaDuploClique() { B_OKClick(); }

    void ligarGrade(QTableView* grade, PesquisaGridModel* modelo);
    // The search bar (Panel1) on top of a data grid "DBGrid1" that fills the rest of the client
    // area and shows Query through its model "DataSource1"; the grid is tied to the dialog.
    void montarGrade(ui::DbGrid*& grade, PesquisaGridModel*& modelo);
    // Statement lines of the column dialogs' search: the condition between the markers replaced
    // by one on the column, with the letter-case mode and the operator.
    QStringList linhasPesquisa(const QString& coluna, PesquisaSql::Caixa caixa,
                               const QString& operador, const QString& valor);
    // Statement of Query replaced by lines; the search value stays bound.
    void trocarSql(const QStringList& linhas);
    // Value of the 1-based field of the current row; an error when there is no such field.
    QVariant valorCampo(int campo) const;
    // The grid shows every field of the query, titled by its legenda; "ROWID" hidden on request.
    void colunasDaQuery(bool ocultarRowId);
    // Dispatches the keys of every child control to teclaPesquisa; call at the end of the
    // dialog's constructor.
    void instalarTeclado();
    // Runs the show step, then shows the dialog modally unless the show step already chose.
    int executar();
    void focarInicial(QWidget* w);
    void focarGrade();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

    // Hourglass cursor for the life of the object.
    struct CursorEspera {
        CursorEspera();
        ~CursorEspera();
        CursorEspera(const CursorEspera&) = delete;
        CursorEspera& operator=(const CursorEspera&) = delete;
    };

  private:
    void terminar(int resultado);
    void sincronizarGrade();
    QString chaveTamanho() const;

    QTableView* m_grade = nullptr;
    PesquisaGridModel* m_modelo = nullptr;
    QWidget* m_focoInicial = nullptr;
    bool m_emExecucao = false;
    int m_resultadoAntecipado = -1;
    bool m_sincronizando = false;
    bool m_ocultarRowId = false;
    bool m_colunasLigadas = false;
    bool m_tamanhoLido = false;
    QString m_valorPredicado;
};
