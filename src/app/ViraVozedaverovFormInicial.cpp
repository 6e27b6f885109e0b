#include "app/ViraVozedaverovFormInicial.h"
#include "ui_ViraVozedaverovFormInicial.h"

#include "app/TulmPictures.h"
#include "frame/TulmWorkProgress.h"
#include "frame/tulmmsg.h"
#include "backup/SafetyCopy.h"
#include "backup/ViraVozedaverovBackup.h"
#include "db/CRUDVotacao.h"
#include "db/ElectionRoad.h"
#include "db/Rezuv13Connection.h"
#include "db/Rezuv13DataBaseMySQLConnector.h"
#include "db/Rezuv13DataBaseMySQLQuery.h"
#include "db/Rezuv13FilesCheckConfig.h"
#include "db/Rezuv13Query.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"
#include "platform/PlatformConstants.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "base/Exception.h"
#include "support/Rezuv13FilesDFUtils.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/Rezuv13ProcsShellExecute.h"

#include <QApplication>
#include <QFile>

TFormInicial::TFormInicial(QWidget* parent)
    : TFormPadrao(parent)
    , m_ui(new Ui::FormInicialContent())
{
    setObjectName(QStringLiteral("FormInicial"));
    auto* content = new QWidget();
    m_ui->setupUi(content);
    SetContent(content);

    // The row texts keep the window library's default size instead of the window's font.
    QFont rowFont(QStringLiteral("Calibri"));
    rowFont.setPointSizeF(QApplication::font().pointSizeF());
    rowFont.setBold(true);
    for (QLabel* label : {m_ui->Label1, m_ui->Label2, m_ui->Label6, m_ui->Label12, m_ui->Label7, m_ui->Label13,
                          m_ui->Label10}) {
        label->setFont(rowFont);
    }

    RenderPictures();

    connect(m_ui->BitBtnBackup, &QPushButton::clicked, this, &TFormInicial::BitBtnBackupClick);
    connect(m_ui->BitBtnLimparVotos, &QPushButton::clicked, this, &TFormInicial::BitBtnLimparVotosClick);
    connect(m_ui->BitBtnLimparVotos1, &QPushButton::clicked, this, &TFormInicial::BitBtnLimparVotos1Click);
    connect(m_ui->BitBtnNovaEleicao, &QPushButton::clicked, this, &TFormInicial::BitBtnNovaEleicaoClick);
    connect(m_ui->BitBtnVoltarTulm, &QPushButton::clicked, this, &TFormInicial::BitBtnVoltarTulmClick);

    FormCreate();
}

TFormInicial::~TFormInicial() = default;

void TFormInicial::RenderPictures()
{
    // Drawn for the screen the window is on: a picture drawn for another scale would be blurred.
    const qreal ratio = devicePixelRatioF();
    if (ratio == m_picturesRatio) {
        return;
    }
    m_picturesRatio = ratio;
    m_ui->Image1->setPixmap(TulmPictures::Emblem(ratio));
    m_ui->BitBtnVoltarTulm->setIcon(TulmPictures::BallotGlyph(ratio));
}

bool TFormInicial::event(QEvent* event)
{
    const bool handled = TFormPadrao::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ScreenChangeInternal: // the window went to another screen
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange: // the screen's scale changed
#endif
        RenderPictures();
        break;
    default: break;
    }
    return handled;
}

void TFormInicial::FormCreate()
{
    ApplyWindowStyle(tulmmsg::text(tulmmsg::Entry::tituloformferramenta));
}

void TFormInicial::BitBtnBackupClick()
{
    // A fresh window per click; once closed it stays, hidden, owned by this window.
    TFormBackup::New(this).ShowForm();
}

namespace {
    // While a long statement runs (a VACUUM of a large database takes seconds): a wait cursor, and a
    // window that takes no click. Clicks made meanwhile are dropped before the window takes input again.
    class BusyWindow
    {
    public:
        explicit BusyWindow(QWidget* window)
            : m_window(window)
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_window->setEnabled(false);
        }
        ~BusyWindow()
        {
            QCoreApplication::processEvents();
            m_window->setEnabled(true);
            QApplication::restoreOverrideCursor();
        }
        BusyWindow(const BusyWindow&) = delete;
        BusyWindow& operator=(const BusyWindow&) = delete;

    private:
        QWidget* m_window;
    };

    // What the progress window says while a statement runs.
    enum class Doing
    {
        Clearing,
        Compacting
    };

    QString describe(Doing doing)
    {
        return doing == Doing::Compacting ? QStringLiteral("Compactando o banco de dados…")
                                          : QStringLiteral("Limpando a votação…");
    }

    struct Statement
    {
        const char* text;
        Doing doing;
    };

    // Sent exactly as written.
    const Statement NewElectionStatements[] = {
        { "UPDATE eleitores SET VOTOU = \"NAO\";", Doing::Clearing },
        { "DELETE FROM votacao;", Doing::Clearing },
        { "DELETE FROM sqlite_sequence where name = \"votacao\";", Doing::Clearing },
        { "VACUUM;", Doing::Compacting },
        { "DELETE FROM turno", Doing::Clearing },
        { "DELETE FROM sqlite_sequence where name = \"turno\";", Doing::Clearing },
        { "VACUUM;", Doing::Compacting },
    };

    // The same effects on a MariaDB server: truncating restarts the numbering at 1 and gives the
    // tables' space back; rebuilding the voters' table gives back its own (InnoDB's OPTIMIZE, without
    // the result rows). A voting computer in the middle of a transaction is waited for a few seconds,
    // not for the server's default of a day.
    const Statement NewElectionServerStatements[] = {
        { "SET SESSION lock_wait_timeout = 10", Doing::Clearing },
        { "UPDATE eleitores SET VOTOU = 'NAO'", Doing::Clearing },
        { "TRUNCATE TABLE votacao", Doing::Clearing },
        { "TRUNCATE TABLE turno", Doing::Clearing },
        { "ALTER TABLE eleitores FORCE", Doing::Compacting },
    };
} // namespace

void TFormInicial::BitBtnLimparVotosClick()
{
    try {
        if (TMessageDialog::New()->Question(tulmmsg::text(tulmmsg::Entry::limparvotos)) != ModalResult::Yes) {
            return;
        }
        {
            const BusyWindow busy(this);
            TWorkProgress work(this);
            // The election as it stands, kept before anything changes; without it nothing changes.
            SafetyCopy::Keep(SafetyCopy::BeforeNewElection, &work);
            // Seven statements, one read of the settings.
            const ToolSettings::OneReadPerAction oneRead;
            IQuery* query = TQuery::New(this);
            const ElectionRoad road = ElectionRoad::Read();
            if (road.onServer) {
                // A server's statement waits inside the client library: the window follows between
                // statements. A database large enough for a long rebuild has already shown the
                // progress while its safety copy read every row.
                TZConnection* server = road.Connect();
                for (const Statement& statement : NewElectionServerStatements) {
                    work.Step(describe(statement.doing));
                    query->SQLWithConnection(server, QString::fromUtf8(statement.text)).ExecSQL();
                }
            } else {
                // The engine calls back from inside each statement, on this thread: the windows
                // repaint through a VACUUM of any size.
                TConnection::New();
                // One after the other, each on its own: no transaction around them (VACUUM cannot run in one).
                for (const Statement& statement : NewElectionStatements) {
                    work.Step(describe(statement.doing));
                    query->SQL(QString::fromUtf8(statement.text)).ExecSQL();
                }
            }
        }
        QFile::remove(VotingProgram::BesideExecutable(VotingProgram::TallyMarker));
        QFile::remove(VotingProgram::BesideExecutable(VotingProgram::ZeroCountMarker));
        TMessageDialog::New()->Information(QStringLiteral("Tabelas foram limpas."));
    } catch (const std::exception& failure) {
        TMessageDialog::New()->Error(logForUser(failure));
    }
}

void TFormInicial::BitBtnLimparVotos1Click()
{
    if (TMessageDialog::New()->Question(tulmmsg::text(tulmmsg::Entry::encerrartodas)) != ModalResult::Yes) {
        return;
    }
    // The launcher reports a start that fails itself; the message follows either way, without waiting.
    TProcsShellExecute::New()->ExecuteProgram(Platform::KillProgram, Platform::KillVotingProgramParameters, false);
    TMessageDialog::New()->Information(QStringLiteral("Todas Tulms foram fechadas."));
}

void TFormInicial::BitBtnNovaEleicaoClick()
{
    try {
        const ToolSettings::OneReadPerAction oneRead;
        // Freed when the handler ends, after a failure as well.
        const auto dataset = std::make_unique<TZQuery>();
        const QString tallyMarker = VotingProgram::BesideExecutable(VotingProgram::TallyMarker);
        if (QFile::exists(tallyMarker)) {
            QFile::remove(tallyMarker);
        }
        // Shows the settings dialog first when the tool's own settings file is missing: they name the engine.
        TFilesCheckConfig::New()->Check(TFilesDFUtils::New()->GetExeNameConfig());
        const ElectionRoad road = ElectionRoad::Read();
        const std::shared_ptr<IDataBaseMySQLQuery> helper
            = TDataBaseMySQLQuery::New(dataset.get(), road.onServer ? 1 : 0);
        helper->SQL(QStringLiteral("select * from votacao where SITUACAO = \"ENCERRADA\"")).ExecuteOpen(0);
        // A select that failed, at its start or on the way to its last row, was logged and shown by the
        // helper: that one box is the whole report, and nothing is deleted.
        if (!dataset->Active() || !dataset->Eof()) {
            return;
        }
        // The last closing row; 0 when there is none.
        const int id = helper->GetQuery()->FieldByName(VotingProgram::ColumnId).AsInteger();
        // The delete runs on the other connection: leave it no read lock to wait for.
        dataset->Close();

        if (road.onServer) {
            // The voting records work on SQLite only: the row goes on the connection that found it.
            TQuery::New(this)
                ->SQLWithConnection(TDataBaseMySQLConnector::sharedConnection(),
                                    QStringLiteral("delete from votacao where ID = :ID"))
                .ParamInteger(VotingProgram::ColumnId, id)
                .ExecSQL();
            TMessageDialog::New()->Information(QStringLiteral("Limpeza feita"));
            return;
        }
        const std::shared_ptr<ICRUDVotacao> votacao = TCRUDVotacao::New(this);
        votacao->Delete(id, false);
        // The records log the failure and go on; the user must not read "Limpeza feita" after it.
        if (!votacao->LastFailure().isEmpty()) {
            throw Exception(votacao->LastFailure());
        }
        TMessageDialog::New()->Information(QStringLiteral("Limpeza feita"));
    } catch (const std::exception& failure) {
        // What reaches here is shown as the window library shows a failure nobody trapped: no log line.
        TMessageDialog::New()->Error(exceptionMessage(failure));
    }
}

void TFormInicial::BitBtnVoltarTulmClick()
{
    // A voting program that cannot be started is reported by the launcher; the tool closes anyway.
    TProcsShellExecute::New()->ExecuteProgram(Platform::VotingProgramExecutable, false);
    close();
}
