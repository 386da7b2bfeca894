/*
 * Turns a form's published properties and owned labels into a window description and drives the
 * TUiForm built from it. Show creates the window on its first call only, so later property changes
 * do not reach a window that already exists.
 */
#include "platform/ui/PlatformForms.h"

TForm::~TForm() {
    // The window goes before the font; it holds only values copied from the description.
    FWindow.reset();
    Font->Free();
}

void TForm::BeforeDestruction() {
    if (OnDestroy)
        OnDestroy(this);
    TComponent::BeforeDestruction();
}

TUiFormDescription TForm::WindowDescription() const {
    TUiFormDescription D;
    D.Caption = Caption;
    D.Left = Left;
    D.Top = Top;
    D.ClientWidth = ClientWidth;
    D.ClientHeight = ClientHeight;
    D.FontHeight = Font->Height;
    for (int I = 0; I < ComponentCount(); ++I)
        if (auto* Label = dynamic_cast<TLabel*>(Components(I)))
            D.Labels.push_back({Label->Caption, Label->Left, Label->Top, Label->Width, Label->Height,
                                Label->Font->Height});
    return D;
}

void TForm::Show() {
    if (!FWindow)
        FWindow = std::make_unique<TUiForm>(WindowDescription());
    FWindow->Show();
}

void TForm::Close() {
    if (FWindow)
        FWindow->Close();
}
