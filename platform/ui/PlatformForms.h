// Form and label components: the stored side of the program's window. A form
// description names a TForm descendant as its root with TLabel children; the
// reader fills their published properties, and Show opens the window those
// properties describe (a TUiForm: real with a display, printed headless).
//
// Closing: OnDestroy runs when the form is being freed, before the components
// it owns are destroyed (they go last first). The window itself is closed by
// the user, by Close, or by the run loop's signals (see PlatformUi.h).
//
// Ownership: a form owns its components, its font and its window; a label
// owns its font. Threads: main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/core/PlatformClasses.h"
#include "platform/core/PlatformProperties.h"
#include "platform/ui/PlatformUi.h"

// The system colour of button faces, as stored in form descriptions.
constexpr TColor clBtnFace = static_cast<TColor>(static_cast<std::int32_t>(0x8000000F));

class TFont : public TPersistent {
    PN_CLASS(TFont, TPersistent)

    static void DeclareProperties(TPropertyDeclarer<TFont>& P) {
        P.Property("Height", &TFont::Height).Default(-11);
        P.Property("Name", &TFont::Name);
    }
    // Character height in pixels, negative as stored (the sign is ignored).
    Integer Height = -11;
    std::string Name = "MS Sans Serif";
};

class TLabel : public TComponent {
    PN_CLASS(TLabel, TComponent)

    explicit TLabel(TComponent* AOwner) : TComponent(AOwner) {}
    ~TLabel() override { Font->Free(); }

    TFont* GetFont() const { return Font; }
    static void DeclareProperties(TPropertyDeclarer<TLabel>& P) {
        P.Property("Left", &TLabel::Left).Default(0);
        P.Property("Top", &TLabel::Top).Default(0);
        P.Property("Width", &TLabel::Width).Default(0);
        P.Property("Height", &TLabel::Height).Default(0);
        P.Property("Caption", &TLabel::Caption);
        P.Property("Font", &TLabel::GetFont);
    }
    Integer Left = 0, Top = 0, Width = 0, Height = 0;
    std::string Caption;
    TFont* Font = Create<TFont>();
};

class TForm : public TComponent {
    PN_CLASS(TForm, TComponent)

    explicit TForm(TComponent* AOwner) : TComponent(AOwner) {}
    ~TForm() override;
    // Runs OnDestroy while every component still exists.
    void BeforeDestruction() override;

    TFont* GetFont() const { return Font; }
    static void DeclareProperties(TPropertyDeclarer<TForm>& P) {
        P.Property("Left", &TForm::Left).Default(0);
        P.Property("Top", &TForm::Top).Default(0);
        P.Property("Caption", &TForm::Caption);
        P.Property("ClientHeight", &TForm::ClientHeight).Default(0);
        P.Property("ClientWidth", &TForm::ClientWidth).Default(0);
        P.Property("Color", &TForm::Color).Default(clBtnFace);
        P.Property("Font", &TForm::GetFont);
        P.Property("OnDestroy", &TForm::OnDestroy);
    }

    // The window as the properties describe it: caption, position, client
    // size, font height and every owned label in creation order.
    TUiFormDescription WindowDescription() const;
    // Opens the window (headless: prints caption and labels once).
    void Show();
    // Closes the window, which ends the run loop; nothing when not shown.
    void Close();
    // The window, or null before Show.
    TUiForm* Window() const { return FWindow.get(); }

    Integer Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
    TColor Color = clBtnFace;
    std::string Caption;
    TFont* Font = Create<TFont>();
    TNotifyEvent OnDestroy;

private:
    std::unique_ptr<TUiForm> FWindow;
};
