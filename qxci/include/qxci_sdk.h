/*
 * qxci_sdk.h - the QXCI device SDK: find, read, configure and upgrade
 * Tarvolink serial-to-Ethernet modules over the QXCI wire protocol.
 *
 * Conventions (they hold for every function below unless its comment says
 * otherwise):
 *
 *  - Every operation returns an int32_t status. 1 is success; every other
 *    value is a failure listed in the status table below. qxci_strerror()
 *    turns any status, unknown ones included, into a text.
 *  - Addresses (SearchReply.ip, IfConfigRecord.ip, dsc_GetIP(), ...) are IPv4
 *    addresses as 32-bit values in network byte order, as inet_addr() gives
 *    them. Every other integer is in host byte order.
 *  - A handle is written by dsc_Attach() and released by dsc_Detach(). Calls
 *    on different handles may run on different threads at the same time.
 *    Calls on one handle from several threads are serialised by the library.
 *    dsc_SetSearchOpt() and dsc_EnumSearch() may be called from any thread;
 *    the search options are process-wide. dsc_EnumSearchEx() takes its own
 *    options and a user pointer, so that threads search at once without
 *    sharing anything. Progress callbacks and upload time-outs are per handle
 *    (dsc_LibSetProc(), dsc_LibSetUpgTimeout()).
 *  - Out-pointers belong to the caller; the library writes into them only on
 *    success (1) and keeps no reference after the call returns. Text inputs
 *    are NUL-terminated and are copied; the library keeps no reference.
 *  - Every call that talks to a module is bounded in time: a module that stays
 *    silent gives QXCI_E_NETWORK (-2) after at most QXCI_REQUEST_CEILING_MS.
 *    Uploads are bounded by dsc_LibSetUpgTimeout().
 *  - The library never throws and never writes to stdout/stderr.
 *
 * Status codes:
 *
 *   1   QXCI_OK                success
 *   -1  QXCI_E_FIRMWARE        the module refused the operation (for
 *                              dsc_ClearUserAP: the AP is running)
 *   -2  QXCI_E_NETWORK         no answer: the module stayed silent (or, for a
 *                              search, no module answered)
 *   -3  QXCI_E_SOCKET          no socket or no usable IPv4 interface
 *   -4  QXCI_E_USER_BREAK      the progress callback returned 0
 *   -5  QXCI_E_KEY_MISMATCH    wrong password at login, or an AP image that
 *                              is not bound to the module's private key
 *   -6  QXCI_E_FILE_NOT_FOUND  the image file cannot be opened or read
 *   -7  QXCI_E_FILE_FORMAT     the image file is of the wrong type
 *   -9  QXCI_E_FILE_CORRUPT    the image's header, length or digest is wrong
 *   -10 QXCI_E_TOO_MANY        more than 255 modules answered one search on
 *                              one adapter (all of them were reported, up
 *                              to 4096 modules per search; a search reports
 *                              no more than that)
 *   -11 QXCI_E_NO_MEMORY       out of memory, or no free handle
 *   -12 QXCI_E_NOT_LOGGED_IN   a set operation without a login
 *   -13 QXCI_E_INVALID_ARG     a null pointer, an out-of-range value or a
 *                              text that is too long
 *   -14 QXCI_E_BAD_HANDLE      the handle is not attached
 */
#ifndef QXCI_SDK_H
#define QXCI_SDK_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QXCI_API __attribute__((visibility("default")))
#define QXCI_PACKED __attribute__((packed))
#else
#define QXCI_API
#define QXCI_PACKED
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QXCI_OK = 1,
    QXCI_E_FIRMWARE = -1,
    QXCI_E_NETWORK = -2,
    QXCI_E_SOCKET = -3,
    QXCI_E_USER_BREAK = -4,
    QXCI_E_KEY_MISMATCH = -5,
    QXCI_E_FILE_NOT_FOUND = -6,
    QXCI_E_FILE_FORMAT = -7,
    QXCI_E_FILE_CORRUPT = -9,
    QXCI_E_TOO_MANY = -10,
    QXCI_E_NO_MEMORY = -11,
    QXCI_E_NOT_LOGGED_IN = -12,
    QXCI_E_INVALID_ARG = -13,
    QXCI_E_BAD_HANDLE = -14
};

/* Upper bound of one request to a module, retransmissions included. */
#define QXCI_REQUEST_CEILING_MS 3500

/* Interface index that names the module's main settings. */
#define QXCI_MAIN_INTERFACE 255

/* Text limits, terminating NUL included. */
#define QXCI_NAME_SIZE 32        /* module name: up to 31 characters */
#define QXCI_PASSWORD_SIZE 16    /* password: up to 15 characters */
#define QXCI_PRIVATE_KEY_SIZE 17 /* private key: up to 16 characters */
#define QXCI_AP_NAME_SIZE 40
#define QXCI_HOST_SIZE 40

/* IP configuration codes (dsc_GetIPConfig, dsc_SetIPConfig). */
enum {
    QXCI_IPCONFIG_STATIC = 0,
    QXCI_IPCONFIG_DHCP = 1,
    QXCI_IPCONFIG_DHCP_BOOTP = 2,
    QXCI_IPCONFIG_BOOTP = 3
};

/* KernelInfo.flags: the module requires a login password. */
#define QXCI_KERNEL_FLAG_PASSWORD 0x1u

/* SearchReply.modelId: bit 15 marks a programmable model. */
#define QXCI_MODEL_PROGRAMMABLE 0x8000u

#pragma pack(push, 1)

/* One discovered module, as the search callback receives it. */
typedef struct SearchReply
{
    uint32_t apId;       /* id of the user application (AP); 0 = none */
    uint16_t modelId;    /* model identifier */
    uint16_t directFlag; /* 1: reached by unicast: ip lies in the subnet of the
                            adapter localIp, or a search by IP reached it
                            (through a router, perhaps); 0: on the wire of
                            localIp but in another subnet, reached by a
                            broadcast addressed to its MAC */
    uint32_t ifAddress;  /* configured address of the answering interface */
    uint32_t ip;         /* address under which the module is reached */
    uint32_t localIp;    /* address of the local adapter that heard it */
    uint8_t mac[6];
    uint8_t reserved[2];
} QXCI_PACKED SearchReply;

typedef struct KernelInfo
{
    uint32_t version; /* bits 31-24 major, 23-16 minor, 15-8 third part */
    uint32_t reserved;
    uint32_t serialNo;
    uint32_t flags; /* QXCI_KERNEL_FLAG_* */
} QXCI_PACKED KernelInfo;

typedef struct ApInfo
{
    char name[QXCI_AP_NAME_SIZE]; /* NUL-terminated */
    uint32_t version;             /* bits 31-24 major, 23-16 minor */
    uint8_t reserved[12];
} QXCI_PACKED ApInfo;

typedef struct IfConfigRecord
{
    uint16_t ifNumber; /* interface index for the per-interface calls */
    uint16_t flag;     /* non-zero: the interface is in use */
    uint32_t ip;
    uint32_t netmask;
    uint32_t gateway;
} QXCI_PACKED IfConfigRecord;

typedef struct InterfaceAddress
{
    uint32_t ip;
    uint32_t netmask;
    uint32_t gateway;
    uint32_t ipConfig; /* QXCI_IPCONFIG_* */
    char ipText[16];
    char netmaskText[16];
    char gatewayText[16];
} QXCI_PACKED InterfaceAddress;

typedef struct IpLocation
{
    char host[QXCI_HOST_SIZE]; /* dotted host address, NUL-terminated */
    uint16_t port;             /* UDP port; 0 = not set */
    uint16_t period;           /* report period in seconds; 0 = not set */
} QXCI_PACKED IpLocation;

typedef struct SerialIoctl
{
    uint32_t baud;       /* bits per second */
    uint8_t lineFormat;  /* bits 1-0 data bits, bit 2 stop bits, 5-3 parity */
    uint8_t flowControl; /* 0 none, 1 hardware, 2 software, 3 DTR/DSR */
    uint8_t reserved[2];
} QXCI_PACKED SerialIoctl;

/* Opaque file-system record of dsc_GetFsInfo(), passed to
   dsc_Upgrade_WebKernel() unchanged. */
typedef struct FsInfo
{
    uint8_t bytes[48];
} QXCI_PACKED FsInfo;

#pragma pack(pop)

#ifdef __cplusplus
#define QXCI_STATIC_ASSERT static_assert
#else
#define QXCI_STATIC_ASSERT _Static_assert
#endif
QXCI_STATIC_ASSERT(sizeof(SearchReply) == 28, "SearchReply is 28 bytes");
QXCI_STATIC_ASSERT(offsetof(SearchReply, apId) == 0, "SearchReply.apId");
QXCI_STATIC_ASSERT(offsetof(SearchReply, modelId) == 4, "SearchReply.modelId");
QXCI_STATIC_ASSERT(offsetof(SearchReply, directFlag) == 6, "SearchReply.directFlag");
QXCI_STATIC_ASSERT(offsetof(SearchReply, ifAddress) == 8, "SearchReply.ifAddress");
QXCI_STATIC_ASSERT(offsetof(SearchReply, ip) == 12, "SearchReply.ip");
QXCI_STATIC_ASSERT(offsetof(SearchReply, localIp) == 16, "SearchReply.localIp");
QXCI_STATIC_ASSERT(offsetof(SearchReply, mac) == 20, "SearchReply.mac");
QXCI_STATIC_ASSERT(sizeof(KernelInfo) == 16, "KernelInfo is 16 bytes");
QXCI_STATIC_ASSERT(offsetof(KernelInfo, version) == 0, "KernelInfo.version");
QXCI_STATIC_ASSERT(offsetof(KernelInfo, serialNo) == 8, "KernelInfo.serialNo");
QXCI_STATIC_ASSERT(offsetof(KernelInfo, flags) == 12, "KernelInfo.flags");
QXCI_STATIC_ASSERT(sizeof(ApInfo) == 56, "ApInfo is 56 bytes");
QXCI_STATIC_ASSERT(offsetof(ApInfo, version) == 40, "ApInfo.version");
QXCI_STATIC_ASSERT(sizeof(IfConfigRecord) == 16, "IfConfigRecord is 16 bytes");
QXCI_STATIC_ASSERT(offsetof(IfConfigRecord, flag) == 2, "IfConfigRecord.flag");
QXCI_STATIC_ASSERT(offsetof(IfConfigRecord, ip) == 4, "IfConfigRecord.ip");
QXCI_STATIC_ASSERT(offsetof(IfConfigRecord, netmask) == 8, "IfConfigRecord.netmask");
QXCI_STATIC_ASSERT(offsetof(IfConfigRecord, gateway) == 12, "IfConfigRecord.gateway");
QXCI_STATIC_ASSERT(sizeof(InterfaceAddress) == 64, "InterfaceAddress is 64 bytes");
QXCI_STATIC_ASSERT(offsetof(InterfaceAddress, ipConfig) == 12, "InterfaceAddress.ipConfig");
QXCI_STATIC_ASSERT(offsetof(InterfaceAddress, ipText) == 16, "InterfaceAddress.ipText");
QXCI_STATIC_ASSERT(offsetof(InterfaceAddress, netmaskText) == 32, "InterfaceAddress.netmaskText");
QXCI_STATIC_ASSERT(offsetof(InterfaceAddress, gatewayText) == 48, "InterfaceAddress.gatewayText");
QXCI_STATIC_ASSERT(sizeof(IpLocation) == 44, "IpLocation is 44 bytes");
QXCI_STATIC_ASSERT(offsetof(IpLocation, port) == 40, "IpLocation.port");
QXCI_STATIC_ASSERT(offsetof(IpLocation, period) == 42, "IpLocation.period");
QXCI_STATIC_ASSERT(sizeof(SerialIoctl) == 8, "SerialIoctl is 8 bytes");
QXCI_STATIC_ASSERT(offsetof(SerialIoctl, lineFormat) == 4, "SerialIoctl.lineFormat");
QXCI_STATIC_ASSERT(offsetof(SerialIoctl, flowControl) == 5, "SerialIoctl.flowControl");
QXCI_STATIC_ASSERT(sizeof(FsInfo) == 48, "FsInfo is 48 bytes");

/*
 * Text of a status code. Never null; unknown codes give "unknown status".
 * The returned text is static. Any thread.
 */
QXCI_API const char *qxci_strerror(int32_t status);

/* Library version as "major.minor.patch"; static text. */
QXCI_API const char *qxci_version(void);

/* ---------------------------------------------------------------- search */

/*
 * Search callback. Called by dsc_EnumSearch() on the thread that called it,
 * once per module (per MAC address; a module that several local adapters
 * hear is reported once, from the adapter on its subnet when there is one).
 * While the search waits it is also called with a null `reply`, at least
 * every 100 ms, so that the caller can stop a search that nothing answers.
 * `reply` is valid during the call only. Return 1 to go on, 0 to stop the
 * search; dsc_EnumSearch() then returns at once.
 */
typedef int32_t (*dsc_SearchCallback)(const SearchReply *reply);

/*
 * Sets the search options of the process: `timeout_ms` is the listening
 * window of one search round (100 .. 60000 ms), `retries` the number of
 * further rounds when a round heard nothing at all (0 .. 10). The request is
 * repeated several times within each window. Defaults: 1000, 2.
 * Returns 1, or -13 for values out of range (nothing changes).
 */
QXCI_API int32_t dsc_SetSearchOpt(int32_t timeout_ms, int32_t retries);

/*
 * Searches for modules. `target` 0xFFFFFFFF broadcasts on every IPv4
 * interface that is up, loopback included, and returns when the window ends.
 * Any other target is a search by IP: one unicast module, and the call
 * returns as soon as it has answered.
 *
 * Returns 1 when at least one module answered (also when the callback stopped
 * the search), -2 when none did (also when the callback stopped the search
 * before any answer, and for a search by IP without a route to the address),
 * -3 when no interface could send, -10 when more than 255 modules answered on
 * one adapter (every one of them was still reported, up to 4096 modules per
 * search: a search reports no more than that), -13 for a null callback.
 * An answer that claims the address 0.0.0.0, 255.255.255.255 or a multicast
 * address is not a module and is not reported.
 */
QXCI_API int32_t dsc_EnumSearch(uint32_t target, dsc_SearchCallback callback);

/*
 * Search callback of dsc_EnumSearchEx(): as dsc_SearchCallback, with the
 * `user` pointer given to dsc_EnumSearchEx().
 */
typedef int32_t (*dsc_SearchCallbackEx)(const SearchReply *reply, void *user);

/*
 * dsc_EnumSearch() with options of its own: `timeout_ms` and `retries` as in
 * dsc_SetSearchOpt() (same ranges), for this call only; the process-wide
 * options are neither read nor changed. `user` is passed to every callback.
 * Any number of threads may search at once, each with its own options.
 * Returns as dsc_EnumSearch(), and -13 for options out of range.
 */
QXCI_API int32_t dsc_EnumSearchEx(uint32_t target, int32_t timeout_ms, int32_t retries,
                                  dsc_SearchCallbackEx callback, void *user);

/* ---------------------------------------------------------------- handles */

/*
 * Creates a handle for the module of `reply` (a record that a search
 * delivered) and writes it to `*handle`. No packet is sent. Returns 1, -13
 * for null arguments or a reply without a MAC address, -11 when 1024 handles
 * are attached.
 */
QXCI_API int32_t dsc_Attach(const SearchReply *reply, uint32_t *handle);

/*
 * Releases a handle. No packet is sent: a session that is still open ends on
 * the module by its idle time-out. Returns 1, or -14 when the handle is not
 * attached (0 included). Waits for a call that another thread is making on
 * the same handle.
 */
QXCI_API int32_t dsc_Detach(uint32_t handle);

/* ---------------------------------------------------------------- session */

/*
 * Logs in with `password` (up to 15 characters; null counts as empty) by a
 * password-authenticated key exchange: neither the password nor anything to
 * test guesses of it against leaves this process, and each session has a
 * key of its own. Returns 1; -5 for a wrong password (the module could not
 * prove that it knows it); -2 when the module stayed silent, or twice lost
 * the challenge; -1 when it refused or answered nonsense; -3, -11; -13 for a
 * longer password. The whole call takes at most QXCI_REQUEST_CEILING_MS.
 * A new login replaces the handle's previous session.
 */
QXCI_API int32_t dsc_Login(uint32_t handle, const char *password);

/*
 * Ends the session. Returns 1, -12 when the handle is not logged in (or the
 * module no longer knows the session), -2. The handle is logged out in every
 * case. After dsc_SaveAndRestart(), and after a kernel or firmware upload, the
 * module restarts as the session ends: the logout is sent without waiting
 * for an answer and returns 1 at once (a module that misses it restarts a
 * few seconds later by itself).
 */
QXCI_API int32_t dsc_Logout(uint32_t handle);

/* ---------------------------------------------------------------- reads
 * Reads need no login. Each reads the module's current settings.
 */

QXCI_API int32_t dsc_GetAPInfo(uint32_t handle, ApInfo *info);
QXCI_API int32_t dsc_GetKernelInfo(uint32_t handle, KernelInfo *info);
/* `*mode`: 0 running, 1 developing. */
QXCI_API int32_t dsc_GetEnvironmentMode(uint32_t handle, int32_t *mode);
/* Writes the module name into `name`, which must hold QXCI_NAME_SIZE bytes. */
QXCI_API int32_t dsc_GetName(uint32_t handle, char *name);
/*
 * Reads up to `ifCount` interface records into `records` (which must hold
 * `ifCount` of them) and writes the number read to `*outCount` (may be null).
 */
QXCI_API int32_t dsc_GetIfConfig(uint32_t handle, int32_t ifCount, int32_t *outCount,
                                 IfConfigRecord *records);
/* `ifIndex`: QXCI_MAIN_INTERFACE or an IfConfigRecord.ifNumber. */
QXCI_API int32_t dsc_GetIP(uint32_t handle, int32_t ifIndex, uint32_t *ip);
QXCI_API int32_t dsc_GetNetmask(uint32_t handle, int32_t ifIndex, uint32_t *netmask);
QXCI_API int32_t dsc_GetGateway(uint32_t handle, int32_t ifIndex, uint32_t *gateway);
QXCI_API int32_t dsc_GetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t *ipConfig);
QXCI_API int32_t dsc_GetIPLocation(uint32_t handle, int32_t ifIndex, IpLocation *location);
/*
 * Serial reads: `count` consecutive ports from `port` (numbered from 1);
 * `out` holds `count` elements.
 */
QXCI_API int32_t dsc_GetSerialIOCtl(uint32_t handle, int32_t port, int32_t count, SerialIoctl *out);
QXCI_API int32_t dsc_GetSerialFIFO(uint32_t handle, int32_t port, int32_t count, uint8_t *out);
QXCI_API int32_t dsc_GetSerialInterface(uint32_t handle, int32_t port, int32_t count, uint8_t *out);
/* Reads the file-system record that dsc_Upgrade_WebKernel() needs. */
QXCI_API int32_t dsc_GetFsInfo(uint32_t handle, FsInfo *info);

/* ---------------------------------------------------------------- sets
 * Every set needs a login (-12 otherwise). Settings take effect at
 * dsc_SaveAndRestart(); until then reads return the running settings.
 */

/* Module name, up to 31 characters. */
QXCI_API int32_t dsc_SetName(uint32_t handle, const char *name);
/* New login password, up to 15 characters; sent encrypted. */
QXCI_API int32_t dsc_SetPassword(uint32_t handle, const char *password);
/*
 * New private key, up to 16 characters; empty text removes it. Sent
 * encrypted. A module with a private key accepts only AP images bound to that
 * key (see PROTOCOL.md, "Images") and refuses others with -5.
 */
QXCI_API int32_t dsc_SetPrivateKey(uint32_t handle, const char *key);
/* Environment mode: 0 running, 1 developing. */
QXCI_API int32_t dsc_SetSDKDevFlag(uint32_t handle, int32_t mode);
QXCI_API int32_t dsc_SetIP(uint32_t handle, int32_t ifIndex, uint32_t ip);
QXCI_API int32_t dsc_SetNetmask(uint32_t handle, int32_t ifIndex, uint32_t netmask);
QXCI_API int32_t dsc_SetGateway(uint32_t handle, int32_t ifIndex, uint32_t gateway);
QXCI_API int32_t dsc_SetIPConfig(uint32_t handle, int32_t ifIndex, uint32_t ipConfig);
QXCI_API int32_t dsc_SetIPLocation(uint32_t handle, int32_t ifIndex, const IpLocation *location);
/*
 * Line settings of one port: `speedCode` 0 .. 17 indexes the speed table
 * (50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2400, 4800, 7200, 9600,
 * 19200, 38400, 57600, 115200, 230400 baud).
 */
QXCI_API int32_t dsc_SetSerialIOCtl(uint32_t handle, int32_t port, int32_t speedCode,
                                    uint8_t lineFormat, uint8_t flowControl);
/* FIFO: 0 disabled, 1 enabled. */
QXCI_API int32_t dsc_SetSerialFIFO(uint32_t handle, int32_t port, uint8_t fifo);
/* Interface: 0 RS-232, 1 RS-422, 2 RS-485 two-wire, 3 RS-485 four-wire. */
QXCI_API int32_t dsc_SetSerialInterface(uint32_t handle, int32_t port, uint8_t iface);

/*
 * Commits the staged settings. The module answers, and restarts when the
 * session ends (dsc_Logout(), which then returns 1 at once) or a few seconds
 * later when no logout comes; it is silent for its restart time. Until the
 * logout the session takes nothing else: set calls and uploads return -12.
 * The module comes back under its new address, if one was set; this handle
 * keeps addressing the old one, so search again.
 */
QXCI_API int32_t dsc_SaveAndRestart(uint32_t handle);
/* Stages the factory settings (password and private key removed); they take
   effect at dsc_SaveAndRestart(). */
QXCI_API int32_t dsc_SetToFactoryDefault(uint32_t handle);
/* Erases the user AP at once. -1 while the AP runs. */
QXCI_API int32_t dsc_ClearUserAP(uint32_t handle);
/* 1 runs the user AP, 0 stops it. */
QXCI_API int32_t dsc_RunOrStopUserAp(uint32_t handle, int32_t run);

/* Starts (1) or stops (0) flashing the Ready light. Needs no login. */
QXCI_API int32_t dsc_Locate(uint32_t handle, int32_t on);

/* ---------------------------------------------------------------- upgrades */

/*
 * Upload progress callback, called on the uploading thread once per window of
 * blocks and every 50 ms (never 100 ms apart) while the upload waits (for an
 * answer, an acknowledgement, the module's flash write): (handle, bytes acknowledged,
 * bytes in all, the user value given to dsc_LibSetProc). While the module
 * writes its flash, bytes acknowledged is bytes in all. Return 1 to go on, 0
 * to cancel: the module is told to drop the upload (a flash write under way
 * stops, nothing is installed, the old image stays), and the upload returns
 * -4 within about 100 ms. The session goes on: the caller may start the AP
 * again and log out.
 */
typedef int32_t (*dsc_ProgressCallback)(uint32_t handle, uint32_t done, uint32_t total,
                                        uint32_t user);

/* Sets the handle's progress callback (null removes it) and its user value. */
QXCI_API int32_t dsc_LibSetProc(uint32_t handle, dsc_ProgressCallback callback, uint32_t user);
/* Bounds the whole of each later upload on this handle (1000 .. 3600000 ms;
   default 60000). */
QXCI_API int32_t dsc_LibSetUpgTimeout(uint32_t handle, int32_t timeout_ms);

/*
 * Uploads need a login. The library checks the file's type before it sends
 * anything; the module checks the whole image before it replaces its own.
 * Returns 1, -6 when the file cannot be read, -7 for the wrong type, -9 for a
 * damaged image, -5 for an AP image not bound to the module's private key,
 * -4 when the callback cancelled, -2 when the module went silent or the
 * upload time-out passed, -12. After a kernel or firmware upload the module
 * restarts when the session ends (see dsc_Logout()).
 * An upload that broke off (cancelled, timed out, its session ended) is kept
 * by the module for 10 minutes: the next upload of the same image, from any
 * session, sends only what the module did not yet have. The module checks the
 * whole image before it installs it.
 */
/* AP image ("AP"/"ap"). */
QXCI_API int32_t dsc_UpgradeAP(uint32_t handle, const char *path);
/* Kernel image ("KR"). */
QXCI_API int32_t dsc_UpgradeKernel(uint32_t handle, const char *path);
/* Kernel from a firmware image ("*FRM"), with the record of dsc_GetFsInfo(). */
QXCI_API int32_t dsc_Upgrade_WebKernel(uint32_t handle, const char *path, const FsInfo *fsInfo);
/* Whole firmware image ("*FRM"): kernel and, when it holds one, the AP. */
QXCI_API int32_t dsc_UpgradeAPKernel(uint32_t handle, const char *path);

/* ImageInfo.type */
enum { QXCI_IMAGE_AP = 1, QXCI_IMAGE_KERNEL = 2, QXCI_IMAGE_FIRMWARE = 3 };
/* ImageInfo.flags: the image carries an AP (every AP image; a firmware image
   that holds one). */
#define QXCI_IMAGE_FLAG_HAS_AP 0x1u

/* What an image file holds, as dsc_GetImageInfo() reads it. */
typedef struct ImageInfo
{
    uint32_t type;          /* QXCI_IMAGE_* */
    uint32_t size;          /* bytes of the whole file */
    uint32_t kernelVersion; /* kernel and firmware images; as KernelInfo.version */
    uint32_t apId;          /* images that carry an AP */
    uint32_t apVersion;     /* as ApInfo.version */
    uint32_t flags;         /* QXCI_IMAGE_FLAG_* */
    char apName[QXCI_AP_NAME_SIZE]; /* NUL-terminated */
} QXCI_PACKED ImageInfo;
QXCI_STATIC_ASSERT(sizeof(ImageInfo) == 64, "ImageInfo is 64 bytes");
QXCI_STATIC_ASSERT(offsetof(ImageInfo, apName) == 24, "ImageInfo.apName");

/*
 * Reads and checks the image file at `path` without a module: the same
 * checks as an upload makes before it sends anything, and the body's CRC.
 * Returns 1 and fills `*info`, -6 when the file cannot be read, -7 for an
 * unknown type, -9 for a damaged image, -13 for null arguments. Any thread.
 */
QXCI_API int32_t dsc_GetImageInfo(const char *path, ImageInfo *info);

#ifdef __cplusplus
}
#endif

#endif /* QXCI_SDK_H */
