/*
 * Receives the library's exceptions through Translate. It asks the database for the operator's
 * wording of the technical message, falls back to operatorText, logs the result and shows it
 * modally in a fixed-size frameless dialog. Messages carrying the accounting marker go instead to
 * the accounting-inconsistencies window. mostrarErroDaEstacao shows already worded errors in a
 * fresh instance. exibir stores the shown text in m_mensagemExibida, beside the technical one in
 * sMensagemTecnica, before exec; these feed the Detalhes button and the clipboard copy.
 */
#include "plugin/erro.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/operator_text.h"
#include "platform/ui/application.h"
#include "search/processar_contabilizacao_inconsistencia.h"

TF_Erro* F_Erro = nullptr;

namespace {
// Paints a vertical gradient from light blue at the top to white at the bottom, with a one-pixel
// dark blue border. The rect is shrunk by one so the right and bottom edges fall inside the
// pixmap.
QPixmap background(QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::white);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0xE8, 0xEE, 0xF8));
    g.setColorAt(1, Qt::white);
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(0x1F, 0x3A, 0x68));
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return pm;
}
}  // namespace

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(479, 208);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Image1 covers the whole fixed-size dialog and is created first, so the later children are
    // stacked above it.
    Image1->setGeometry(rect());
    Image1->setPixmap(background(size()));

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(16, 16, 53, 57);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(80, 16, 383, 140);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    // The transparent background lets the gradient of Image1 show behind the text.
    Memo1->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: navy; background: transparent; }"));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    SpeedButton1->setGeometry(388, 168, 75, 28);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    // The technical detail within reach of a click, beside the right-click menu: it shows the
    // technical message under the operator's text and keeps the menu's copy at hand.
    BtnDetalhes = new QToolButton(this);
    BtnDetalhes->setObjectName(QStringLiteral("BtnDetalhes"));
    BtnDetalhes->setText(QStringLiteral("&Detalhes"));
    BtnDetalhes->setAutoRaise(true);
    BtnDetalhes->setCursor(Qt::PointingHandCursor);
    BtnDetalhes->setStyleSheet(QStringLiteral("QToolButton { color: navy; font-weight: bold; }"));
    BtnDetalhes->setGeometry(296, 168, 88, 28);
    connect(BtnDetalhes, &QToolButton::clicked, this, [this] { mostrarDetalhes(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    // Return and Enter close the window while Memo1 has focus. The action is added to Memo1 with a
    // widget shortcut context.
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Fechar1->setShortcutContext(Qt::WidgetShortcut);
    Memo1->addAction(Fechar1);
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            [this] { ui::guarded(this, [&] { Copiarinformaestcnicas1Click(); }); });
    // Closing from the menu or with Enter goes through the same path as OK.
    connect(Fechar1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(Memo1->mapToGlobal(pos)); });
}

QString TF_Erro::messageOf(const std::exception& e) {
    return errorText(e);
}

void TF_Erro::Translate(QObject* sender, const std::exception& e) {
    const QString message = messageOf(e);
    // The marker is matched case-sensitively anywhere in the message. Such an error opens the
    // inconsistency list instead of this window and leaves sMensagemTecnica as it was.
    if (message.contains(QLatin1String("CTB_ONLINE"), Qt::CaseSensitive)) {
        processarContabilizacao();
        return;
    }
    sMensagemTecnica = message;
    QString text = message;
    // With the database gone there is nobody to ask for the operator's text.
    if (!isSessionLost(e)) try {
            // The whole technical message is the single parameter :1, and the column mensagem
            // replaces the text. If this query fails or returns the message unchanged, text stays
            // equal to message and operatorText words it.
            db::Query q(
                QStringLiteral("Data_Base"),
                QStringLiteral("select KORVA.pkg_erro.mensagem_erro(:1) mensagem from dual"));
            q.setParent(this);
            q.paramByName(QStringLiteral("1")).setAsString(message);
            q.open();
            text = q.fieldByName(QStringLiteral("mensagem")).asString();
            q.setParent(nullptr);
        } catch (const std::exception&) {
            // The database that would give the operator's text is itself the trouble (locked,
            // gone): the operator gets the Portuguese of the failure below.
        }
    // A message the database has no operator's text for is a technical one: the operator reads
    // Portuguese, the technician finds the detail in the log and behind "Detalhes".
    if (text == message) text = operatorText(e);
    // Line ends become "\n" only, so a "\r\n" shows as one break in Memo1 and
    // textoInformacoesTecnicas splits the text cleanly.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    logShownError(QStringLiteral("error window"), text, e);
    // This blocks until the dialog is closed.
    exibir(text, message);
}

void TF_Erro::exibir(const QString& texto, const QString& tecnica) {
    m_mensagemExibida = texto;
    Memo1->setPlainText(texto);
    // Detalhes only adds something when the shown text differs from the technical one.
    // mostrarErroDaEstacao passes the same text twice, so there the button is off.
    BtnDetalhes->setEnabled(texto != tecnica);
    // The dialog is centred on its screen's available area each time; with no screen it keeps its
    // last position.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    exec();
}

void TF_Erro::mostrarErroDaEstacao(const QString& texto, const QString& detalhe) {
    // For texto "Falha" and detalhe "X" the text is "Falha\n\nX"; with an empty detalhe it is
    // texto alone.
    QString text = detalhe.isEmpty() ? texto : texto + QStringLiteral("\n\n") + detalhe;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    // A window of its own: the shared one may be showing an error already.
    TF_Erro janela;
    // Shown and technical text are the same here, so the clipboard copy holds it under both
    // headings.
    janela.sMensagemTecnica = text;
    janela.exibir(text, text);
}

void TF_Erro::processarContabilizacao() {
    {
        db::Query q(
            QStringLiteral("Data_Base"),
            QStringLiteral("BEGIN") +
                QStringLiteral("  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;") +
                QStringLiteral("END;"));
        // If this block throws, clear is not run and the exception goes to the caller of
        // Translate.
        q.execSQL();
    }
    // Whatever happens while showing the list, the window is released and the inconsistencies
    // are cleared, so the next accounting failure shows only its own.
    auto clear = [] {
        db::Query q(
            QStringLiteral("Data_Base"),
            QStringLiteral("BEGIN") +
                QStringLiteral("  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;") +
                QStringLiteral("  DELETE KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;") +
                QStringLiteral("END;"));
        q.execSQL();
    };
    TF_ProcessarContabilizacaoInconsistencia* janela = nullptr;
    try {
        janela = new TF_ProcessarContabilizacaoInconsistencia(
            db::Database::byName(QStringLiteral("Data_Base")));
        janela->Q_Inconsistencia->close();
        // Closing first makes open run the query again, so the list holds the rows just recorded.
        janela->Q_Inconsistencia->open();
        // An empty list shows no window, but clear still runs below.
        if (!janela->Q_Inconsistencia->isEmpty()) janela->execWindow();
    } catch (...) {
        if (janela) janela->deleteLater();
        clear();
        throw;
    }
    janela->deleteLater();
    clear();
}

void TF_Erro::SpeedButton1Click() {
    done(QDialog::Accepted);
}

QString TF_Erro::textoInformacoesTecnicas() const {
    QStringList lines;
    lines << QStringLiteral("****** Mensagem Exibida ******");
    // For a shown text "A\nB" and technical "T" the result is the first heading, "A", "B", an
    // empty line, the second heading and "T", each line ended by "\r\n".
    lines << m_mensagemExibida.split(u'\n');
    lines << QString();
    lines << QStringLiteral("****** Mensagem Técnica ******");
    lines << sMensagemTecnica;
    QString text;
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    return text;
}

void TF_Erro::mostrarDetalhes() {
    Memo1->setPlainText(m_mensagemExibida + QStringLiteral("\n\nDetalhes técnicos:\n") +
                        sMensagemTecnica);
    // The detail is now on screen. exibir enables the button again for the next error whose text
    // differs from its technical message.
    BtnDetalhes->setEnabled(false);
}

void TF_Erro::Copiarinformaestcnicas1Click() {
    QApplication::clipboard()->setText(textoInformacoesTecnicas());
}
