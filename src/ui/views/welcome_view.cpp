/*
 * Lays out one centred column with a glowing crown, a title, an explanation and three buttons, all
 * built once in the constructor. The page keeps no state besides a reference to the model, which
 * must outlive it; the clicks go to the model or, for an import, to importWorld.
 */
#include "ui/views/welcome_view.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/views/desktop.h"
#include "ui/views/theme.h"

namespace tolvex::ui {

WelcomeView::WelcomeView(hosting::HostModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(40, 40, 40, 40);
  column->setSpacing(22);
  // Together with the stretch at the end this keeps the column in the middle of the page's height.
  column->addStretch(1);

  auto* crown = new QLabel(this);
  crown->setObjectName(QStringLiteral("crown"));
  // With no colour given the crown gets the gold gradient.
  crown->setPixmap(symbolPixmap("crown.fill", 54));
  auto* glow = new QGraphicsDropShadowEffect(crown);
  glow->setColor(Theme::faded(Theme::ember(), 0.5));
  glow->setBlurRadius(40);
  // Without an offset the blurred shadow spreads evenly and looks like a glow.
  glow->setOffset(0, 0);
  crown->setGraphicsEffect(glow);
  column->addWidget(crown, 0, Qt::AlignHCenter);

  auto* title = new QLabel(QStringLiteral("Host a Tolvex world"), this);
  title->setObjectName(QStringLiteral("title"));
  title->setFont(Theme::display(34));
  QPalette palette = title->palette();
  palette.setColor(QPalette::WindowText, Theme::parchment());
  title->setPalette(palette);
  column->addWidget(title, 0, Qt::AlignHCenter);

  auto* text = new QLabel(QStringLiteral("This computer keeps a world running for your friends: on your Wi-Fi, or "
                                         "anywhere with a join code. Nobody plays on the computer itself, and the "
                                         "world sleeps while it's empty."),
                          this);
  text->setObjectName(QStringLiteral("text"));
  text->setTextFormat(Qt::PlainText);
  text->setFont(Theme::font(14));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter);
  text->setMaximumWidth(520);
  palette = text->palette();
  palette.setColor(QPalette::WindowText, Theme::muted());
  text->setPalette(palette);
  // The text takes the column's width up to 520 and stays centred.
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* centred = new QHBoxLayout();
  centred->addStretch(1);
  // At 100 to 1 the text takes nearly all of the width until it reaches its maximum; the two
  // stretches then share the rest. A page with 720 to give leaves about 100 on either side.
  centred->addWidget(text, 100);
  centred->addStretch(1);
  column->addLayout(centred);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addStretch(1);
  auto* make = new GoldButton(QStringLiteral("Make a New World"), "sparkles", true, this);
  auto* send = new GoldButton(QStringLiteral("Send One from Your iPhone"), "iphone.and.arrow.forward", false, this);
  auto* import = new GoldButton(QStringLiteral("Import a Save"), "square.and.arrow.down", false, this);
  for (auto* button : {make, send, import}) buttons->addWidget(button);
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addStretch(1);

  // `this` as context ends the connections with the page, so no click can reach a model_ that is
  // gone with it.
  QObject::connect(make, &QPushButton::clicked, this, [this] { model_.setShowingNewWorld(true); });
  QObject::connect(send, &QPushButton::clicked, this, [this] { model_.startReceiving(); });
  QObject::connect(import, &QPushButton::clicked, this, [this] { importWorld(model_, this); });
}

}  // namespace tolvex::ui
