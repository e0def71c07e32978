// The whole sequence of an update against one simulated box with the build's
// embedded images: afterwards the box holds exactly those images.
#include <gtest/gtest.h>

#include "TransferTestSupport.h"
#include "device/DeviceIds.h"
#include "device/ReleaseNumber.h"

namespace transfer_test {
namespace {

class WholeUpdate : public BoxTest {};

TEST_F(WholeUpdate, BoxHoldsExactlyTheEmbeddedImagesAndTheReleaseNumber) {
    const UpdateImage firmware = EmbeddedImage(IDR_R4B_FIRMWARE);
    const UpdateImage loader = EmbeddedImage(IDR_R4B_LOADER);
    // A build may carry an empty FPGA or SPIROM image: its stage then writes nothing.
    const UpdateImage fpga = LoadUpdateImage(IDR_R4B_FPGA);
    const UpdateImage spirom = LoadUpdateImage(IDR_R4B_SPIROM);

    ASSERT_TRUE(device->UpdateMcu(firmware, loader, &progress));
    ASSERT_TRUE(device->UpdateFpga(fpga, &progress));
    ASSERT_TRUE(device->UpdateSpiRom(spirom, &progress));
    ASSERT_TRUE(device->WriteReleaseNo());

    EXPECT_EQ(box->McuMainProgram(), BytesOf(firmware));
    EXPECT_EQ(box->McuLoader(), BytesOf(loader));
    EXPECT_EQ(box->LoaderAddress(), ImageLoadAddress(loader));
    EXPECT_EQ(box->RunningVersion(), ImageVersion(firmware));
    EXPECT_EQ(box->GetMode(), sim::Mode::MainProgram);

    const uint32_t spiromAddress = 0x200000;
    EXPECT_EQ(box->Flash(0, fpga.size), BytesOf(fpga));
    EXPECT_EQ(box->Flash(spiromAddress, spirom.size), BytesOf(spirom));
    const auto erased = [](const std::vector<uint8_t>& bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
    };
    EXPECT_TRUE(erased(box->Flash(fpga.size, spiromAddress - fpga.size)));
    const uint32_t afterSpirom = spiromAddress + spirom.size;
    EXPECT_TRUE(erased(box->Flash(afterSpirom, static_cast<uint32_t>(box->FlashSize()) - afterSpirom)));

    EXPECT_EQ(box->I2cRegister(16), kReleaseTarget);
    EXPECT_EQ(box->I2cRegister(17), kReleaseMajor);
    EXPECT_EQ(box->I2cRegister(18), kReleaseMinor);
    EXPECT_EQ(box->I2cRegister(19), kReleasePatch);
    EXPECT_EQ(box->I2cRegister(16), 17);
    EXPECT_EQ(box->I2cRegister(17), 1);
    EXPECT_EQ(box->I2cRegister(18), 0);
    EXPECT_EQ(box->I2cRegister(19), 1);

    // Each stage reported its start and its successful end.
    std::vector<Progress> ends;
    for (const Progress& p : progress.events) {
        if (p.state != 1) ends.push_back(p);
    }
    EXPECT_EQ(ends, (std::vector<Progress>{{1, 0, static_cast<int32_t>(firmware.size + loader.size)},
                                           {1, 2, 0},
                                           {2, 0, static_cast<int32_t>(fpga.size)},
                                           {2, 2, 0},
                                           {3, 0, static_cast<int32_t>(spirom.size)},
                                           {3, 2, 0}}));
    for (const std::string& line : box->Protocol()) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

// A system that tells the box's port only from its first restart on (the
// first open saw none): each return is found, by the serial number and then
// by the port, and the update goes through to its end.
TEST(WholeUpdateWithoutAPortAtFirst, GoesOnThroughEveryReturn) {
    platform::ScopedVirtualClock clock;
    sim::ScopedSimBus bus;
    sim::SimBox& box = bus->AddBox(sim::BoxConfig{});
    bus->ShowPort(box, false);
    const sim::BoxConfig& config = box.Config();
    CDevice device(L"ZEMKRUpdate", HidInterfaceDetail{config.path}, HidAttributes{kMakerVendorId, kTargetProductId},
                   HidCapabilities{config.inputReportLength, config.outputReportLength}, config.serialNumber);
    ASSERT_EQ(device.Open(), S_OK);
    bus->ShowPort(box, true);

    const UpdateImage firmware = EmbeddedImage(IDR_R4B_FIRMWARE);
    const UpdateImage loader = EmbeddedImage(IDR_R4B_LOADER);
    ProgressRecorder progress;
    ASSERT_TRUE(device.UpdateMcu(firmware, loader, &progress));
    ASSERT_TRUE(device.UpdateFpga(LoadUpdateImage(IDR_R4B_FPGA), &progress));
    ASSERT_TRUE(device.UpdateSpiRom(LoadUpdateImage(IDR_R4B_SPIROM), &progress));
    ASSERT_TRUE(device.WriteReleaseNo());
    EXPECT_EQ(box.McuMainProgram(), BytesOf(firmware));
    EXPECT_EQ(box.GetMode(), sim::Mode::MainProgram);
    EXPECT_EQ(device.GetBoxIdentity().port, L"1");
    device.Close();
}

}  // namespace
}  // namespace transfer_test
