#pragma once

#include "frame/TulmFormPadrao.h"

#include <memory>

namespace Ui
{
    class FormInicialContent;
}

// The main tools window: five maintenance actions, one button each.
class TFormInicial final : public TFormPadrao
{
    Q_OBJECT

public:
    // Client area at 96 DPI, as designed.
    static constexpr int DesignedWidth = 669;
    static constexpr int DesignedHeight = 389;

    explicit TFormInicial(QWidget* parent = nullptr);
    ~TFormInicial() override;

public slots:
    // "Backup"
    void BitBtnBackupClick();
    // "Nova Eleição"
    void BitBtnLimparVotosClick();
    // "Encerrar Todas"
    void BitBtnLimparVotos1Click();
    // "LIMPEZA"
    void BitBtnNovaEleicaoClick();
    // "Voltar para Tulm"
    void BitBtnVoltarTulmClick();

protected:
    bool event(QEvent* event) override;

private:
    void FormCreate();
    // The emblem and the button's glyph, drawn again whenever the window's pixel ratio changed.
    void RenderPictures();

    std::unique_ptr<Ui::FormInicialContent> m_ui;
    qreal m_picturesRatio = 0; // the ratio the pictures were drawn for
};
