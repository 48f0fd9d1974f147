/*
 * Base of the search dialogs. The constructor builds the OK, Cancela and Tabela toolbar buttons, a
 * popup menu that shows the F3, Return and Escape keys, and the db::Query. Subclasses set a
 * session, build the grid with montarGrade, and call instalarTeclado so that eventFilter passes
 * those keys to teclaPesquisa. linhasPesquisa rebuilds the WHERE condition and keeps the
 * predicate's value, which trocarSql then binds to the query. executar runs FormShow before exec,
 * so a search that ends during it returns without showing the dialog. The grid and the dataset's
 * current record follow each other, and the dialog size is remembered per object name.
 */
#include "search/pesquisa_base.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "search/pesquisa_grid_model.h"

namespace {
// Creates a navy, bold, auto-raise button at the form's standard button size; addToToolBar places
// it.
QToolButton* botao(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    b->resize(TF_Global_Form5::kButtonWidth, TF_Global_Form5::kButtonHeight);
    return b;
}
}  // namespace

// The wait cursor lasts for the scope, including when an exception leaves it.
TF_PesquisaBase::CursorEspera::CursorEspera() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
TF_PesquisaBase::CursorEspera::~CursorEspera() {
    QApplication::restoreOverrideCursor();
}

TF_PesquisaBase::TF_PesquisaBase(QWidget* parent) : TF_Global_Form5(parent) {
    setWindowTitle(QStringLiteral("Pesquisa"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    // Resizable, at the size the user last left it (kept per dialog in the user's settings).
    setSizeGripEnabled(true);
    setMinimumSize(480, 320);
    resize(860, 520);

    // The buttons take toolbar positions 1 to 3. Tabela stays hidden unless a subclass shows it.
    B_OK = botao("B_OK", QStringLiteral("&OK"), ToolBar1);
    addToToolBar(B_OK, 1);
    B_Cancela = botao("B_Cancela", QStringLiteral("&Cancela"), ToolBar1);
    addToToolBar(B_Cancela, 2);
    B_Tabela = botao("B_Tabela", QStringLiteral("&Tabela"), ToolBar1);
    addToToolBar(B_Tabela, 3);
    B_Tabela->hide();
    connect(B_OK, &QToolButton::clicked, this, [this] { ui::guarded(this, [&] { B_OKClick(); }); });
    connect(B_Cancela, &QToolButton::clicked, this,
            [this] { ui::guarded(this, [&] { B_CancelaClick(); }); });

    // The menu shows the keys; the keys themselves are dispatched by eventFilter so that each
    // dialog decides on which controls they act.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = PopupMenu1->addAction(QStringLiteral("&Localizar"));
    Pesquisar1->setObjectName(QStringLiteral("Pesquisar1"));
    Pesquisar1->setShortcut(QKeySequence(Qt::Key_F3));
    OK1 = PopupMenu1->addAction(QStringLiteral("OK"));
    OK1->setObjectName(QStringLiteral("OK1"));
    OK1->setShortcut(QKeySequence(Qt::Key_Return));
    Cancela1 = PopupMenu1->addAction(QStringLiteral("Cancela"));
    Cancela1->setObjectName(QStringLiteral("Cancela1"));
    Cancela1->setShortcut(QKeySequence(Qt::Key_Escape));
    // Widget-context shortcuts fire only while the menu has focus, so they do not compete with
    // eventFilter. In the grid they act as labels.
    for (QAction* a : PopupMenu1->actions()) a->setShortcutContext(Qt::WidgetShortcut);
    // Menu choices click the buttons, so they run the same handlers as a mouse click.
    connect(OK1, &QAction::triggered, this, [this] { B_OK->click(); });
    connect(Cancela1, &QAction::triggered, this, [this] { B_Cancela->click(); });

    Query = new db::Query(this);
    Query->setObjectName(QStringLiteral("Query"));
}

void TF_PesquisaBase::setSessao(db::Database& base) {
    // Closing first leaves no open result bound to the previous database.
    Query->close();
    Query->setDatabase(base);
}

void TF_PesquisaBase::B_OKClick() {
    terminar(QDialog::Accepted);
}

void TF_PesquisaBase::B_CancelaClick() {
    terminar(QDialog::Rejected);
}

QString TF_PesquisaBase::Predicado(const QString& operador, const QString& valor) {
    const PesquisaSql::Predicado p = PesquisaSql::predicado(operador, valor);
    // The value is kept for trocarSql to bind, so linhasPesquisa must run before trocarSql. Only
    // the value from the latest call is kept.
    m_valorPredicado = p.valor;
    return p.texto;
}

void TF_PesquisaBase::trocarSql(const QStringList& linhas) {
    Query->setSql(linhas);
    // The value is bound only when the new SQL contains the parameter.
    if (db::Param* p = Query->findParam(PesquisaSql::kValorParam)) p->setAsString(m_valorPredicado);
}

QStringList TF_PesquisaBase::linhasPesquisa(const QString& coluna, PesquisaSql::Caixa caixa,
                                            const QString& operador, const QString& valor) {
    // This works on a copy: the query's SQL changes only when trocarSql is called.
    QStringList linhas = Query->sql();
    PesquisaSql::trocarCondicao(
        linhas, QStringLiteral("WHERE ") + PesquisaSql::expressao(coluna, caixa) + u' ' +
                    Predicado(operador, PesquisaSql::valorNaCaixa(valor, caixa)));
    return linhas;
}

QVariant TF_PesquisaBase::valorCampo(int campo) const {
    // campo is 1-based. With three fields, 4 or 0 throws Error ("… (1 to 3)") instead of returning
    // an empty value.
    if (campo < 1 || campo > Query->fieldCount())
        throw Error(QStringLiteral("Result field %1 is not a field of the search (1 to %2)")
                        .arg(campo)
                        .arg(Query->fieldCount()));
    return Query->fieldAt(campo - 1).value();
}

void TF_PesquisaBase::reject() {
    // Escape and the window's close button both go through the Cancela button's click handler.
    B_Cancela->click();
}

void TF_PesquisaBase::terminar(int resultado) {
    // During FormShow there is no event loop yet for done() to end, so the result is stored for
    // executar to return.
    if (m_emExecucao)
        done(resultado);
    else
        m_resultadoAntecipado = resultado;
}

int TF_PesquisaBase::executar() {
    m_resultadoAntecipado = -1;
    m_emExecucao = false;
    // The focus target is cleared each run, so a widget from an earlier run is not focused again.
    m_focoInicial = nullptr;
    FormShow();
    // A result chosen during FormShow returns at once, and the dialog is never shown.
    if (m_resultadoAntecipado >= 0) return m_resultadoAntecipado;
    m_emExecucao = true;
    const int r = exec();
    m_emExecucao = false;
    return r;
}

void TF_PesquisaBase::focarInicial(QWidget* w) {
    m_focoInicial = w;
    w->setFocus();
}

QString TF_PesquisaBase::legenda(const QString& campo) {
    QStringList palavras;
    // For example, "NOME_CLIENTE" becomes "Nome Cliente". A name made only of underscores yields
    // no words and is returned unchanged.
    for (const QString& p : campo.split(u'_', Qt::SkipEmptyParts))
        palavras << p.left(1).toUpper() + p.mid(1).toLower();
    return palavras.isEmpty() ? campo : palavras.join(u' ');
}

QString TF_PesquisaBase::chaveTamanho() const {
    // The key is per object name, so dialogs with the same objectName share one stored size.
    return QStringLiteral("pesquisa/%1/tamanho").arg(objectName());
}

void TF_PesquisaBase::showEvent(QShowEvent* event) {
    // The size is read once per dialog object, on its first show. A size that was never stored
    // keeps 860×520, and a stored size is never allowed below the minimum.
    if (!m_tamanhoLido) {
        m_tamanhoLido = true;
        const QSize lembrado = QSettings(QStringLiteral("pesagem"), QStringLiteral("pesquisa"))
                                   .value(chaveTamanho())
                                   .toSize();
        if (lembrado.isValid()) resize(lembrado.expandedTo(minimumSize()));
    }
    TF_Global_Form5::showEvent(event);
    // The chosen widget is focused again after the base show, so it ends up holding focus.
    if (m_focoInicial) m_focoInicial->setFocus();
}

void TF_PesquisaBase::hideEvent(QHideEvent* event) {
    // Saving is skipped until the size has been read, so hiding before the first show cannot
    // overwrite the stored size.
    if (m_tamanhoLido)
        QSettings(QStringLiteral("pesagem"), QStringLiteral("pesquisa"))
            .setValue(chaveTamanho(), size());
    TF_Global_Form5::hideEvent(event);
}

void TF_PesquisaBase::focarGrade() {
    if (m_grade) m_grade->setFocus();
}

void TF_PesquisaBase::ligarGrade(QTableView* grade, PesquisaGridModel* modelo) {
    m_grade = grade;
    m_modelo = modelo;
    grade->setModel(modelo);
    // The grid is read-only with single-row selection. Header clicks go to tituloClicado, double
    // clicks to linhaDuploClique, and right clicks open PopupMenu1.
    grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade->setSelectionMode(QAbstractItemView::SingleSelection);
    grade->horizontalHeader()->setSectionsClickable(true);
    grade->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grade, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(m_grade->viewport()->mapToGlobal(pos));
    });
    connect(grade->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { ui::guarded(this, [&] { tituloClicado(c); }); });
    connect(grade, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex&) { ui::guarded(this, [&] { linhaDuploClique(); }); });
    // Every change of the dataset resets the model; put the current row and layout back.
    connect(modelo, &QAbstractItemModel::modelReset, this, [this] { sincronizarGrade(); });
    // Rows are 0-based and records 1-based, so row 4 moves to record 5. This is skipped while
    // sincronizarGrade sets the row from the dataset.
    connect(grade->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual) {
                if (m_sincronizando || !atual.isValid()) return;
                db::DataSet* ds = m_modelo->dataSet();
                if (ds && ds->active() && ds->recNo() != atual.row() + 1)
                    ui::guarded(this, [&] { ds->moveTo(atual.row() + 1); });
            });
}

void TF_PesquisaBase::montarGrade(ui::DbGrid*& grade, PesquisaGridModel*& modelo) {
    grade = new ui::DbGrid(clientArea());
    grade->setObjectName(QStringLiteral("DBGrid1"));
    modelo = new PesquisaGridModel(this);
    modelo->setObjectName(QStringLiteral("DataSource1"));
    modelo->setDataSet(Query);
    ligarGrade(grade, modelo);

    // Panel1 sits above the grid, and the grid takes all the remaining height.
    auto* box = new QVBoxLayout(clientArea());
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(Panel1);
    box->addWidget(grade, 1);
}

void TF_PesquisaBase::colunasDaQuery(bool ocultarRowId) {
    m_ocultarRowId = ocultarRowId;
    // The handler is connected only once. Later calls just change m_ocultarRowId, which is read
    // when the columns are next rebuilt.
    if (m_colunasLigadas) return;
    m_colunasLigadas = true;
    connect(Query, &db::DataSet::dataChanged, this, [this] {
        if (!Query->active()) return;
        const QStringList nomes = Query->fieldNames();
        QStringList atuais;
        for (const auto& c : m_modelo->columns()) atuais.append(c.field);
        // Columns are rebuilt only when the field names differ in content or order, so reloading
        // the same fields keeps the current columns.
        if (nomes == atuais) return;
        QList<ui::DataSetModel::Column> colunas;
        for (const QString& n : nomes) {
            ui::DataSetModel::Column c;
            c.name = n;
            c.caption = legenda(n);
            c.field = n;
            // ROWID is matched case-insensitively and hidden only when asked for.
            c.visible = !(m_ocultarRowId && n.compare(u"ROWID", Qt::CaseInsensitive) == 0);
            colunas.append(c);
        }
        m_modelo->setColumns(colunas);
    });
}

void TF_PesquisaBase::aplicarLayoutGrade() {
    m_modelo->applyLayout(m_grade);
    // Columns without a set width are as wide as their title and values (a long name is not
    // cut while space stays empty), up to half the dialog; the last one takes what is left.
    const int maximo = std::max(160, width() / 2);
    const auto& colunas = m_modelo->columns();
    for (int i = 0; i < colunas.size(); ++i) {
        // Columns with a set width keep it, and hidden columns are skipped.
        if (colunas[i].width > 0 || m_grade->isColumnHidden(i)) continue;
        m_grade->resizeColumnToContents(i);
        if (m_grade->columnWidth(i) > maximo) m_grade->setColumnWidth(i, maximo);
    }
    m_grade->horizontalHeader()->setStretchLastSection(true);
}

void TF_PesquisaBase::sincronizarGrade() {
    if (m_sincronizando) return;
    m_sincronizando = true;
    aplicarLayoutGrade();
    db::DataSet* ds = m_modelo->dataSet();
    if (ds && ds->active() && !ds->isEmpty()) {
        int col = 0;
        while (col < m_modelo->columnCount() - 1 && m_grade->isColumnHidden(col)) ++col;
        m_grade->setCurrentIndex(m_modelo->index(ds->recNo() - 1, col));
    }
    m_sincronizando = false;
}

void TF_PesquisaBase::instalarTeclado() {
    installEventFilter(this);
    // Only the widgets that exist now get the filter, so this must be called after the dialog is
    // built.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

bool TF_PesquisaBase::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    // Any modifier other than keypad lets the key pass, so Shift+F3 or Ctrl+Enter reach the
    // widget.
    if (ke->modifiers() & ~Qt::KeypadModifier) return false;
    // Escape cancels from anywhere in the dialog; an open drop-down list closes first.
    if (ke->key() == Qt::Key_Escape) {
        // While a popup is open, Escape goes to the popup and closes it, leaving the dialog open.
        if (QApplication::activePopupWidget()) return false;
        B_Cancela->click();
        return true;
    }
    Tecla t;
    switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            t = Tecla::Enter;
            break;
        case Qt::Key_F3:
            t = Tecla::F3;
            break;
        default:
            // Any other key is left to the widget.
            return false;
    }
    bool tratada = false;
    // teclaPesquisa decides whether the key was handled; returning false lets the widget process
    // it too.
    ui::guarded(this, [&] { tratada = teclaPesquisa(static_cast<QWidget*>(watched), t); });
    return tratada;
}
