#pragma once

#include <QDialog>
#include <exception>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

// The error window: shows the operator's text that the database gives for a technical message,
// keeps the technical message for support, and turns accounting failures into the list of
// accounting inconsistencies. One instance, reused for every error.
class TF_Erro : public QDialog {
    Q_OBJECT
  public:
    explicit TF_Erro(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* BtnDetalhes = nullptr;  // shows the technical message under the operator's text
    QLabel* Image2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Copiarinformaestcnicas1 = nullptr;
    QAction* Fechar1 = nullptr;
    QString sMensagemTecnica;

    // Application exception event.
    void Translate(QObject* sender, const std::exception& e);
    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();

    // The text put on the clipboard by Copiarinformaestcnicas1Click.
    QString textoInformacoesTecnicas() const;

    static QString messageOf(const std::exception& e);

    // An error the station words itself (already the operator's text; the detail under it),
    // shown modally in an error window of its own so that it looks like the errors Translate
    // shows. The error presenter of the library's message boxes.
    static void mostrarErroDaEstacao(const QString& texto, const QString& detalhe);

  private:
    void processarContabilizacao();
    void exibir(const QString& texto, const QString& tecnica);
    void mostrarDetalhes();
    QString m_mensagemExibida;
};

extern TF_Erro* F_Erro;
