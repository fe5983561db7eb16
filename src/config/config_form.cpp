// The form of the configuration dialog: its pages, controls, captions,
// hints and limits, and which handler each control runs.
#include "config_dialog.h"

#include "field_colours.h"
#include "form_scale.h"
#include "key_filters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

constexpr int kNameLength = 31; // what a module stores, NUL aside
// Longest password in characters. Both password boxes use it, so a password and its confirmation
// can always be the same length.
constexpr int kPasswordLength = 15;
// Key limit used without the command-line switch. The constructor replaces it with
// kLongPrivateKeyLength when the first argument matches kLongKeySwitch.
constexpr int kPrivateKeyLength = 15;
constexpr int kLongPrivateKeyLength = 16;
constexpr int kHostLength = 16;
// Five characters are enough for 65535, which is the largest value numberEditChange keeps before
// it clears the box.
constexpr int kNumberLength = 5;
// Compared case-sensitively with the whole first argument. A prefix or a partial match does not
// count.
const char kLongKeySwitch[] = "-XQRTZ";

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel *label(const char *name, const char *caption, QWidget *parent)
{
    // The caption is read as Latin-1. The parent takes ownership, so the label is deleted together
    // with its page.
    return named(new QLabel(QString::fromLatin1(caption), parent), name);
}

QLineEdit *edit(const char *name, const char *hint, int maxLength, QWidget *parent)
{
    // A null hint leaves the tool tip unset. A length of 0 or less keeps QLineEdit's own default
    // limit, which is why the three Ethernet address boxes pass 0.
    auto *e = named(new QLineEdit(parent), name);
    if (hint != nullptr)
        e->setToolTip(QString::fromLatin1(hint));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QLineEdit *maskedEdit(const char *name, const char *hint, int maxLength, QWidget *parent)
{
    QLineEdit *e = edit(name, hint, maxLength, parent);
    // Password echo only hides what is typed. The text itself stays in the box until clearSecrets
    // or LoadDeviceSettings clears it.
    e->setEchoMode(QLineEdit::Password);
    return e;
}

QComboBox *combo(const char *name, std::initializer_list<const char *> items, QWidget *parent)
{
    // Items are added in list order, so each item's index is its position in the list. An empty
    // list creates an empty box.
    auto *c = named(new QComboBox(parent), name);
    for (const char *item : items)
        c->addItem(QString::fromLatin1(item));
    return c;
}

// Every field of a group starts off: disabled and in the menu colour.
void startOff(std::initializer_list<QWidget *> fields)
{
    for (QWidget *field : fields) {
        field->setEnabled(false);
        // The colour changes together with the enabled state, so a field never looks editable
        // while it is switched off.
        setFieldColour(*field, false);
    }
}

} // namespace

// The flags give a title bar with a system menu, a minimise button and a close button, and no
// maximise button. All three pages are built before the key limit, the buttons and the handlers.
// Handlers are connected last.
TFConfig::TFConfig(DeviceSdk &sdk, Prompts &prompts, PauseFn pause, DeviceTable &table,
                   const QString &firstArgument, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      sdk(sdk), prompts(prompts), pause(std::move(pause)), table(table)
{
    setObjectName(QStringLiteral("FConfig"));
    setWindowTitle(QStringLiteral("Configuration"));

    ConfigPage = named(new QTabWidget(this), "ConfigPage");
    TabServer = named(new QWidget, "TabServer");
    TabSerial = named(new QWidget, "TabSerial");
    TabAdv = named(new QWidget, "TabAdv");
    // The order of the tabs fixes their indexes: server 0, serial 1, advanced 2.
    // LoadDeviceSettings returns to index 0.
    ConfigPage->addTab(TabServer, QStringLiteral("Tarvolink"));
    ConfigPage->addTab(TabSerial, QStringLiteral("Serial Port"));
    ConfigPage->addTab(TabAdv, QStringLiteral("Advance Setting"));
    buildServerPage(TabServer);
    buildSerialPage(TabSerial);
    buildAdvancedPage(TabAdv);

    // The private key takes one character more with the switch, exactly as
    // written; anything else keeps the form's limit.
    const int keyLength =
        firstArgument == QLatin1String(kLongKeySwitch) ? kLongPrivateKeyLength : kPrivateKeyLength;
    // This must come after buildAdvancedPage, which created both key boxes with the shorter limit.
    // Both boxes get the same length, so a key can always be re-typed in full.
    PrivateEdit->setMaxLength(keyLength);
    ConfirmPrvEdit->setMaxLength(keyLength);

    auto *panel = named(new QWidget(this), "Panel1");
    // The doubled ampersand shows a literal & instead of marking a keyboard shortcut.
    BitBtn1 = named(new QPushButton(QStringLiteral("Save&&Restart"), panel), "BitBtn1");
    BitBtn2 = named(new QPushButton(QStringLiteral("Cancel"), panel), "BitBtn2");
    // Without auto-default, pressing Enter in an edit box does not click Save&Restart or Cancel.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout(panel);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    // Stretch factor 1 gives all spare height to the tabs, so the button panel keeps its natural
    // height.
    layout->addWidget(ConfigPage, 1);
    layout->addWidget(panel);
    resize(scaledSize(440, 400));

    // Connected only after startOff and the item lists have set the starting state, so building
    // the form runs no handler.
    connectHandlers();
}

TFConfig::~TFConfig()
{
    // Wipes the secret boxes and the copied passwords even when the dialog is destroyed without
    // done having run.
    clearSecrets();
}

void TFConfig::buildServerPage(QWidget *page)
{
    ServerChkBox =
        named(new QCheckBox(QStringLiteral("Change Tarvolink Settings"), page), "ServerChkBox");
    Mode_static_text = label("Mode_static_text", "Mode :", page);
    // Disabled on its own line because it is not in the startOff list below.
    Mode_static_text->setEnabled(false);
    // Index 0 is Running and index 1 is Developing. LoadDeviceSettings clamps the stored mode into
    // this 0..1 range.
    ModeSelectBox = combo("ModeSelectBox", {"Running", "Developing"}, page);
    ServerStatic = label("ServerStatic", "Module Name :", page);
    Servername = edit("Servername", "Set Communication Gateway Name", kNameLength, page);

    PasswordCheckBox =
        named(new QCheckBox(QStringLiteral("Change Password"), page), "PasswordCheckBox");
    PasswordStaticText = label("PasswordStaticText", "Password :", page);
    PasswordEdit =
        maskedEdit("PasswordEdit", "Set Communication Gateway Password", kPasswordLength, page);
    ConfirmStaticText = label("ConfirmStaticText", "Confirm Password:", page);
    ConfirmEdit = maskedEdit("ConfirmEdit", "Confirm new Password", kPasswordLength, page);

    EtherCheckBox =
        named(new QCheckBox(QStringLiteral("Change Ethernet Settings"), page), "EtherCheckBox");
    IPStaticText = label("IPStaticText", "IP Address :", page);
    IPEditItem = edit("IPEditItem", "Set IP Address", 0, page);
    NetmaskStaticText = label("NetmaskStaticText", "Netmask :", page);
    NetmaskEditItem = edit("NetmaskEditItem", "Set Netmask", 0, page);
    GatewayStaticText = label("GatewayStaticText", "Gateway :", page);
    GatewayEditItem = edit("GatewayEditItem", "Set Gateway", 0, page);
    IPconfigStaticText = label("IPconfigStaticText", "IP Config :", page);
    // Index 0, Static IP, is the only choice that lets the three address boxes be enabled.
    IPconfigComboBox =
        combo("IPconfigComboBox", {"Static IP", "DHCP", "DHCP+BOOTP", "BOOTP"}, page);
    IPconfigComboBox->setToolTip(
        QStringLiteral("Define how to get the IP address, Netmask and Gateway"));
    for (QLineEdit *address : {IPEditItem, NetmaskEditItem, GatewayEditItem})
        installKeyFilter(*address, KeyFilter::Address);

    // Every field and caption starts off, and the three tick boxes stay enabled. OnServerChk,
    // PasswordCheckBoxClick and EtherCheckBoxClick switch their parts back on.
    startOff({ModeSelectBox, Servername, PasswordEdit, ConfirmEdit, IPEditItem, NetmaskEditItem,
              GatewayEditItem, IPconfigComboBox, ServerStatic, PasswordStaticText,
              ConfirmStaticText, IPStaticText, NetmaskStaticText, GatewayStaticText,
              IPconfigStaticText});

    // A row with a single widget spans both columns, so each tick box heads the rows of its own
    // group.
    auto *layout = new QFormLayout(page);
    layout->addRow(ServerChkBox);
    layout->addRow(Mode_static_text, ModeSelectBox);
    layout->addRow(ServerStatic, Servername);
    layout->addRow(PasswordCheckBox);
    layout->addRow(PasswordStaticText, PasswordEdit);
    layout->addRow(ConfirmStaticText, ConfirmEdit);
    layout->addRow(EtherCheckBox);
    layout->addRow(IPStaticText, IPEditItem);
    layout->addRow(NetmaskStaticText, NetmaskEditItem);
    layout->addRow(GatewayStaticText, GatewayEditItem);
    layout->addRow(IPconfigStaticText, IPconfigComboBox);
}

void TFConfig::buildSerialPage(QWidget *page)
{
    SerialChkBox =
        named(new QCheckBox(QStringLiteral("Change Serial Settings"), page), "SerialChkBox");
    SettingsBox = named(new QGroupBox(QStringLiteral("Settings"), page), "SettingsBox");
    TypeStatic = label("TypeStatic", "Interface :", SettingsBox);
    // Created with no items, as Flowctrl is too. The other settings boxes get fixed lists here.
    PortType = combo("PortType", {}, SettingsBox);
    SpeedStatic = label("SpeedStatic", "Speed :", SettingsBox);
    // Eighteen rates, so index 0 is 50 and index 17 is 230400.
    Speed = combo("Speed",
                  {"50", "75", "110", "134", "150", "300", "600", "1200", "1800", "2400", "4800",
                   "7200", "9600", "19200", "38400", "57600", "115200", "230400"},
                  SettingsBox);
    FlowStatic = label("FlowStatic", "Flow Control :", SettingsBox);
    Flowctrl = combo("Flowctrl", {}, SettingsBox);
    FifoStatic = label("FifoStatic", "FIFO :", SettingsBox);
    Fifo = combo("Fifo", {"Disable", "Enable"}, SettingsBox);
    DataStatic = label("DataStatic", "Data Bits :", SettingsBox);
    Databit = combo("Databit", {"5", "6", "7", "8"}, SettingsBox);
    ParityStatic = label("ParityStatic", "Parity :", SettingsBox);
    Parity = combo("Parity", {"None", "Even", "Odd", "Mark", "Space"}, SettingsBox);
    StopStatic = label("StopStatic", "Stop Bits :", SettingsBox);
    Stopbit = combo("Stopbit", {"1", "2/1.5"}, SettingsBox);

    auto *grid = new QFormLayout(SettingsBox);
    grid->addRow(TypeStatic, PortType);
    grid->addRow(SpeedStatic, Speed);
    grid->addRow(FlowStatic, Flowctrl);
    grid->addRow(FifoStatic, Fifo);
    grid->addRow(DataStatic, Databit);
    grid->addRow(ParityStatic, Parity);
    grid->addRow(StopStatic, Stopbit);

    CfgListView = named(new QTreeWidget(page), "CfgListView");
    CfgListView->setRootIsDecorated(false);
    // Column 0 is the port. Columns 1 to 7 line up with the combo boxes that connectHandlers maps
    // to columns.
    CfgListView->setHeaderLabels({"Port", "Port Type", "Speed", "Parity", "Data Bits", "Stop Bits",
                                  "Flow Control", "FIFO Mode"});
    // Extended selection lets several rows be selected at once with Shift and Ctrl.
    CfgListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    CfgListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No in-place editing, no clickable headers and no sorting, so the rows keep the order in
    // which they were inserted.
    CfgListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CfgListView->header()->setSectionsClickable(false);
    CfgListView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    CfgListView->setSortingEnabled(false);
    // The selection stays visible when the list loses focus.
    QPalette palette = CfgListView->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    CfgListView->setPalette(palette);

    // The list starts off as well, so no row can be picked until the serial group is enabled.
    startOff({PortType, Speed, Flowctrl, Fifo, Databit, Parity, Stopbit, CfgListView, TypeStatic,
              SpeedStatic, FlowStatic, FifoStatic, DataStatic, ParityStatic, StopStatic});

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(SerialChkBox);
    layout->addWidget(SettingsBox);
    layout->addWidget(CfgListView, 1);
}

void TFConfig::buildAdvancedPage(QWidget *page)
{
    // Sub-tab 0 is Private Key and 1 is Auto IP Report, matching kPrivateKeySubPage and
    // kReportSubPage in the group handlers.
    AdvPageControl = named(new QTabWidget(page), "AdvPageControl");
    PrivateTabSheet = named(new QWidget, "PrivateTabSheet");
    ReportTabSheet = named(new QWidget, "ReportTabSheet");
    AdvPageControl->addTab(PrivateTabSheet, QStringLiteral("Private Key"));
    AdvPageControl->addTab(ReportTabSheet, QStringLiteral("Auto IP Report"));

    PrivateCheckBox = named(new QCheckBox(QStringLiteral("Change Private Key"), PrivateTabSheet),
                            "PrivateCheckBox");
    PrivateStaticText = label("PrivateStaticText", "Private Key:", PrivateTabSheet);
    // No tool tip. The limit given here is replaced in the constructor.
    PrivateEdit = maskedEdit("PrivateEdit", nullptr, kPrivateKeyLength, PrivateTabSheet);
    ConfirmPrvStaticText = label("ConfirmPrvStaticText", "Confirm:", PrivateTabSheet);
    ConfirmPrvEdit = maskedEdit("ConfirmPrvEdit", nullptr, kPrivateKeyLength, PrivateTabSheet);
    auto *privateLayout = new QFormLayout(PrivateTabSheet);
    privateLayout->addRow(PrivateCheckBox);
    privateLayout->addRow(PrivateStaticText, PrivateEdit);
    privateLayout->addRow(ConfirmPrvStaticText, ConfirmPrvEdit);

    ReportCheckBox =
        named(new QCheckBox(QStringLiteral("Change Auto IP Report Settings"), ReportTabSheet),
              "ReportCheckBox");
    HostipStaticText = label("HostipStaticText", "Host IP:", ReportTabSheet);
    HostipEdit = edit("HostipEdit", nullptr, kHostLength, ReportTabSheet);
    UdpportStaticText = label("UdpportStaticText", "UDP Port: ", ReportTabSheet);
    UdpportEdit = edit("UdpportEdit", nullptr, kNumberLength, ReportTabSheet);
    RepTimeStaticText = label("RepTimeStaticText", "Report Frequency (Sec):", ReportTabSheet);
    RepTimeEdit = edit("RepTimeEdit", nullptr, kNumberLength, ReportTabSheet);
    // Only the port and period boxes get the Number filter. The host box has a length limit and
    // nothing else.
    installKeyFilter(*UdpportEdit, KeyFilter::Number);
    installKeyFilter(*RepTimeEdit, KeyFilter::Number);
    auto *reportLayout = new QFormLayout(ReportTabSheet);
    reportLayout->addRow(ReportCheckBox);
    reportLayout->addRow(HostipStaticText, HostipEdit);
    reportLayout->addRow(UdpportStaticText, UdpportEdit);
    reportLayout->addRow(RepTimeStaticText, RepTimeEdit);

    // Only the edits and captions start off here. PrivateCheckBox and ReportCheckBox stay enabled.
    startOff({PrivateEdit, ConfirmPrvEdit, HostipEdit, UdpportEdit, RepTimeEdit, PrivateStaticText,
              ConfirmPrvStaticText, HostipStaticText, UdpportStaticText, RepTimeStaticText});

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(AdvPageControl);
}

void TFConfig::connectHandlers()
{
    // toggled fires on setChecked as well as on clicks. When LoadDeviceSettings unticks a ticked
    // box, its handler runs and switches the group off.
    connect(ServerChkBox, &QCheckBox::toggled, this, &TFConfig::OnServerChk);
    connect(PasswordCheckBox, &QCheckBox::toggled, this, &TFConfig::PasswordCheckBoxClick);
    connect(EtherCheckBox, &QCheckBox::toggled, this, &TFConfig::EtherCheckBoxClick);
    // activated fires only when the user makes a choice, not on setCurrentIndex. Loading a record
    // therefore does not run IPconfigComboBoxChange.
    connect(IPconfigComboBox, &QComboBox::activated, this, &TFConfig::IPconfigComboBoxChange);
    connect(SerialChkBox, &QCheckBox::toggled, this, &TFConfig::SerialChkBoxClick);
    connect(CfgListView, &QTreeWidget::itemSelectionChanged, this, &TFConfig::CfgListViewClick);
    struct ComboColumn
    {
        QComboBox *combo;
        int column;
    };
    // The columns follow the list headers, from Port Type at 1 to FIFO Mode at 7. The Port column,
    // 0, has no combo box.
    for (const ComboColumn &c :
         {ComboColumn{PortType, 1}, ComboColumn{Speed, 2}, ComboColumn{Parity, 3},
          ComboColumn{Databit, 4}, ComboColumn{Stopbit, 5}, ComboColumn{Flowctrl, 6},
          ComboColumn{Fifo, 7}})
        connect(c.combo, &QComboBox::activated, this,
                [this, column = c.column] { serialComboPicked(column); });
    connect(PrivateCheckBox, &QCheckBox::toggled, this, &TFConfig::PrivateCheckBoxClick);
    connect(ReportCheckBox, &QCheckBox::toggled, this, &TFConfig::ReportCheckBoxClick);
    // textChanged also fires on setText, so loaded text passes the same range check. A loaded port
    // is a uint16_t and can never exceed 65535.
    connect(UdpportEdit, &QLineEdit::textChanged, this,
            [this] { numberEditChange(UdpportEdit, "Invalid port number!"); });
    connect(RepTimeEdit, &QLineEdit::textChanged, this,
            [this] { numberEditChange(RepTimeEdit, "Invalid report period!"); });
    // Both page handlers switch tabs themselves. They rely on programSwitch, set by showPage, to
    // ignore the changes they cause.
    connect(ConfigPage, &QTabWidget::currentChanged, this, &TFConfig::ConfigPageChanged);
    connect(AdvPageControl, &QTabWidget::currentChanged, this, &TFConfig::AdvPageControlChanged);
    connect(BitBtn1, &QPushButton::clicked, this, &TFConfig::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFConfig::BitBtn2Click);
}

void TFConfig::showEvent(QShowEvent *event)
{
    // The dialog is placed before the base handler shows it.
    centreOnScreen(*this);
    QDialog::showEvent(event);
    // The first thing to do is to tick a group.
    ServerChkBox->setFocus(Qt::OtherFocusReason);
}
