// Print Image (309) and Printer Setup (310) driven through the editor's
// frame: what they show, their enable rules and checks, what they store,
// the driver's set-up behind "&Setup...", and the probes after a choice and
// after WIN.INI changes.
#include "kernel/profile.h"
#include "print_fixture.h"

namespace {

using namespace fotrel;
using namespace dialog_steps;

// Drives the print dialogs through menu commands sent to the frame. A dialog is modal, so a test
// first queues its steps with RunSteps; they run while Command waits for the dialog, copy what
// they see into locals and post the closing button. Message boxes are answered from a script, so
// Expect must come before the action that raises the box. After Command returns, the tests compare
// the locals, the stored settings, the spooled files and the message box records.
class PrintDialogTest : public PrintTest {
protected:
    void SetUp() override
    {
        PrintTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it is checked
        // here before the probe.
        if (HasFatalFailure()) return;
        PrinterProbe();
    }
    static HWND Dialog(const char* caption) { return DialogCaptioned(caption); }
    static bool ItemOn(HWND d, int16_t id) { return IsWindowEnabled(GetDlgItem(d, id)) != 0; }
    // Sends just the button's notification to the dialog; the control itself isn't pressed, so its
    // check mark changes only if the dialog does it.
    static void Click(HWND d, int16_t id) { SendMessage(d, WM_COMMAND, WPARAM(id), 0); }
    static void Expect(const char* text) { MsgBoxScriptPush(MsgBoxAnswer{text, "", -1, IDOK}); }
};

TEST_F(PrintDialogTest, PrintShowsThePrinterAndCentringEmptiesTheMargins)
{
    OpenDoc(IMAGE_RGB, 0, "photo (1:1)");
    // The editor screens: the page goes through GDI to the PostScript driver.
    Printer().calibration.scnByPrinter = 0;
    std::string printer, unit, top;
    bool marginsOff = false, printOn = false;
    RunSteps({[&] {
        const HWND d = Dialog("Print Image");
        ASSERT_TRUE(d);
        printer = dialog_steps::ItemText(d, ID_PRINT_PRINTER);
        unit = dialog_steps::ItemText(d, ID_PRINT_TOP_UNIT);
        top = dialog_steps::ItemText(d, ID_PRINT_TOP);
        // Starts from an unchecked box so that the click turns centring on, whatever the settings
        // held before.
        CheckDlgButton(d, ID_PRINT_CENTER_H, 0);
        Click(d, ID_PRINT_CENTER_H);
        // Centring across the page takes away both margins, the top one as well as the left.
        marginsOff = !ItemOn(d, ID_PRINT_TOP) && !ItemOn(d, ID_PRINT_LEFT_LABEL) && !ItemOn(d, 141) &&
                     !ItemOn(d, ID_PRINT_TOP_UNIT) && !ItemOn(d, ID_PRINT_LEFT_UNIT) &&
                     dialog_steps::ItemText(d, ID_PRINT_LEFT).empty();
        printOn = ItemOn(d, IDOK);
        // Posted, not sent, so the step can return before the dialog handles the button and
        // closes.
        PostMessage(d, WM_COMMAND, IDOK, 0);
    }});
    const size_t jobs = PrintSpooledFiles().size();
    Command(CMD_PRINT_IMAGE);
    EXPECT_TRUE(StepsDone());
    EXPECT_EQ(printer, "PostScript Printer on LPT1:");
    EXPECT_EQ(unit, "Inch");
    EXPECT_EQ(top, "0");
    EXPECT_TRUE(marginsOff);
    EXPECT_TRUE(printOn);
    const PrintSettings& s = PrintState().settings;
    EXPECT_TRUE(s.centerHorizontally);
    EXPECT_EQ(s.topMargin, 0.0f);
    // The caption is the title without its zoom part.
    EXPECT_STREQ(PrintState().caption, "photo");
    // The job ran and left its file.
    EXPECT_EQ(PrintSpooledFiles().size() - jobs, 1u);
    EXPECT_TRUE(MsgBoxRecords().empty());
}

// A refused OK shows a message and leaves the dialog open, so each step carries on with the fields
// as the previous one left them. The top margin typed in the first step and the copies from the
// second reach the settings with the third step's OK.
TEST_F(PrintDialogTest, PrintChecksCopiesAndMarginsAndKeepsTheDialogOpen)
{
    OpenDoc(IMAGE_GRAY);
    Printer().calibration.scnByPrinter = 0;
    Shell().unit = 2;
    PrintState().settings.topMargin = 1.25f;
    std::string unit, shownTop;
    bool emptyCopiesOff = false, emptyMarginOff = false;
    RunSteps({[&] {
                  const HWND d = Dialog("Print Image");
                  unit = dialog_steps::ItemText(d, ID_PRINT_LEFT_UNIT);
                  shownTop = dialog_steps::ItemText(d, ID_PRINT_TOP);
                  SetDlgItemText(d, ID_PRINT_COPIES, "");
                  emptyCopiesOff = !ItemOn(d, IDOK);
                  // 0 is not empty, so the enable rule lets it through; the range check has to
                  // refuse it once OK is pressed.
                  SetDlgItemText(d, ID_PRINT_COPIES, "0");
                  SetDlgItemText(d, ID_PRINT_TOP, "");
                  emptyMarginOff = !ItemOn(d, IDOK);
                  SetDlgItemText(d, ID_PRINT_TOP, "1.5");
                  Expect("Value must be within range (1 - 32767).");
                  PostMessage(d, WM_COMMAND, IDOK, 0);
              },
              [&] {
                  const HWND d = Dialog("Print Image");
                  ASSERT_TRUE(d);
                  SetDlgItemText(d, ID_PRINT_COPIES, "3");
                  SetDlgItemText(d, ID_PRINT_LEFT, "1,5");
                  Expect("Illegal number.");
                  PostMessage(d, WM_COMMAND, IDOK, 0);
              },
              [&] {
                  const HWND d = Dialog("Print Image");
                  ASSERT_TRUE(d);
                  SetDlgItemText(d, ID_PRINT_LEFT, "-0.25");
                  PostMessage(d, WM_COMMAND, IDOK, 0);
              }});
    Command(CMD_PRINT_IMAGE);
    EXPECT_TRUE(StepsDone());
    EXPECT_EQ(unit, "Cm");
    EXPECT_EQ(shownTop, "1.25");
    EXPECT_TRUE(emptyCopiesOff);
    EXPECT_TRUE(emptyMarginOff);
    const PrintSettings& s = PrintState().settings;
    EXPECT_EQ(s.copies, 3);
    EXPECT_EQ(s.topMargin, 1.5f);
    EXPECT_EQ(s.leftMargin, -0.25f);
    EXPECT_EQ(MsgBoxRecords().size(), 2u);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}

TEST_F(PrintDialogTest, BlackAndWhiteAndTheOneCopyDriverDisableTheirFields)
{
    OpenDoc(IMAGE_BLACK_WHITE);
    Choose("24-pin Dot Matrix", "EPSON24", "LPT3:");
    // The set-up probed another printer, so the new choice needs a probe of its own before the
    // dialog opens.
    PrinterProbe();
    PrintState().settings.copies = 5;
    bool fitOff = false, copiesOff = false;
    RunSteps({[&] {
        const HWND d = Dialog("Print Image");
        fitOff = !ItemOn(d, ID_PRINT_FIT);
        copiesOff = !ItemOn(d, ID_PRINT_COPIES) && !ItemOn(d, ID_PRINT_COPIES_LABEL);
        PostMessage(d, WM_COMMAND, IDOK, 0);
    }});
    Command(CMD_PRINT_IMAGE);
    EXPECT_TRUE(fitOff);
    EXPECT_TRUE(copiesOff);
    // OK stores 1 over the 5 set above, although the field could not be edited.
    EXPECT_EQ(PrintState().settings.copies, 1);
    // Cancel changes nothing.
    PrintState().settings.copies = 5;
    RunSteps({[] { PostMessage(Dialog("Print Image"), WM_COMMAND, IDCANCEL, 0); }});
    Command(CMD_PRINT_IMAGE);
    EXPECT_EQ(PrintState().settings.copies, 5);
}

TEST_F(PrintDialogTest, PrintRefusesWithoutAPrinterOrAnImage)
{
    OpenDoc(IMAGE_RGB);
    Choose("Nothing", "NOSUCH", "LPT1:");
    PrinterProbe();
    Expect("No printer selected or printer driver is not found");
    Command(CMD_PRINT_IMAGE);
    // The missing view is reported even though the printer chosen above has no driver, so the view
    // is checked first.
    Shell().activeView = HWND{};
    Expect("Invalid handle.");
    EXPECT_EQ(PrintRunCommand(frame_), ERR_INVALID_HANDLE);
    EXPECT_EQ(MsgBoxRecords().size(), 2u);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}

TEST_F(PrintDialogTest, PrinterSetupChoosesAPrinterAndProbesIt)
{
    std::vector<std::string> lines;
    std::string selected;
    RunSteps({[&] {
        const HWND d = Dialog("Printer Setup");
        ASSERT_TRUE(d);
        lines = ListItems(d, ID_PRINTER_LIST);
        const LRESULT at = SendDlgItemMessage(d, ID_PRINTER_LIST, LB_GETCURSEL, 0, 0);
        if (at >= 0 && size_t(at) < lines.size()) selected = lines[size_t(at)];
        // LB_SELECTSTRING matches the start of an item, ignoring case; -1 searches from the top of
        // the list.
        SendDlgItemMessage(d, ID_PRINTER_LIST, LB_SELECTSTRING, WPARAM(-1),
                           PtrToLParam("Color Jet on LPT2:"));
        PostMessage(d, WM_COMMAND, IDOK, 0);
    }});
    Command(4192);
    EXPECT_TRUE(StepsDone());
    const std::vector<std::string> expected = {
        "PostScript Printer on LPT1:", "Color PostScript on LPT2:", "Laser 300 on LPT1:",
        "Laser 300 on FILE:",          "Laser 300 Basic on LPT3:",  "Color Jet on LPT2:",
        "24-pin Dot Matrix on LPT3:",  "9-pin Dot Matrix on COM1:"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(selected, "PostScript Printer on LPT1:");
    EXPECT_STREQ(Shell().printer.device, "Color Jet");
    EXPECT_STREQ(Shell().printer.driver, "COLORJET");
    EXPECT_STREQ(Shell().printer.port, "LPT2:");
    EXPECT_EQ(Printer().printerCaps, 0x0B);
    EXPECT_EQ(Printer().printerResolution, 180);

    // A WIN.INI change brings back the default printer and probes it.
    SendMessage(frame_, WM_WININICHANGE, 0, 0);
    // The default in WIN.INI replaces the choice made in the dialog, so that choice was not
    // written there as the default.
    EXPECT_STREQ(Shell().printer.driver, "PSCRIPT");
    EXPECT_EQ(Printer().printerCaps, 0x19);
}

TEST_F(PrintDialogTest, SetupButtonOpensTheDriversDialogAndKeepsTheSelection)
{
    WriteProfileString("windows", "device", "Laser 300,LASER,LPT1:");
    // WriteProfileString does not notify windows, so the frame has to be sent the message before
    // it takes up the new default.
    SendMessage(frame_, WM_WININICHANGE, 0, 0);
    ASSERT_EQ(Printer().printerResolution, 300);
    bool driverDialog = false;
    // Three steps for two nested dialogs: the driver's options open on top of Printer Setup, and
    // when they close the setup is still there to be cancelled.
    RunSteps({[] {
                  const HWND d = Dialog("Printer Setup");
                  SendDlgItemMessage(d, ID_PRINTER_LIST, LB_SELECTSTRING, WPARAM(-1),
                                     PtrToLParam("Laser 300 on LPT1:"));
                  PostMessage(d, WM_COMMAND, ID_PRINTER_SETUP_BUTTON, 0);
              },
              [&] {
                  const HWND options = Dialog("Printer Options");
                  driverDialog = options != HWND{};
                  ASSERT_TRUE(options);
                  SendMessage(options, WM_COMMAND, 103, 0);  // Landscape
                  PostMessage(options, WM_COMMAND, IDOK, 0);
              },
              [] { PostMessage(Dialog("Printer Setup"), WM_COMMAND, IDCANCEL, 0); }});
    Command(4192);
    EXPECT_TRUE(StepsDone());
    EXPECT_TRUE(driverDialog);
    EXPECT_STREQ(Shell().printer.device, "Laser 300");
    // 2 is landscape, kept in a section named after the device and port; 0 would mean that the key
    // is missing.
    EXPECT_EQ(GetProfileInt("Laser 300,LPT1:", "Orientation", 0), 2);
    // The driver's WM_DEVMODECHANGE reached the frame, which probed again.
    HDC ic = CreateIC("LASER", "Laser 300", "LPT1:", nullptr);
    // 3150 pixels at 300 dpi are 10.5 inches across, the width of a page on its side.
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 3150);
    DeleteDC(ic);
}

TEST_F(PrintDialogTest, PrinterSetupWithoutDevicesShowsTheErrorAndCloses)
{
    // Null for key and value removes the whole section, so no printers are left to list.
    WriteProfileString("devices", nullptr, nullptr);
    Expect("No printer selected or printer driver is not found");
    EXPECT_EQ(PrinterRunSetup(frame_), 0);
    EXPECT_EQ(MsgBoxRecords().size(), 1u);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_FALSE(Dialog("Printer Setup"));
}

}  // namespace
