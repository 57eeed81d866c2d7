/* Stands in, under wine, for a Linux program the tests start (the test FTP
 * server's Python): wine gives a Windows process no usable handle or pipes
 * for a Linux child, so this Windows program asks the bridge outside wine
 * (unixbridge.py, port in NUVOLA_UNIX_BRIDGE) to start it, relays its output
 * and ends with its exit code. The program is named by this file's own name:
 * a copy called python3.exe starts the bridge's "python3".
 *
 * To the bridge: the name, then each argument, UTF-8, each ended by a NUL,
 * and an empty one. From it: frames of a kind byte ('1' output, '2' error
 * output, 'x' exit code), a 4-byte big-endian length and the data. Our
 * standard input closing, or our end, closes the connection, and the bridge
 * ends the program. */
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SOCKET bridge = INVALID_SOCKET;

static int send_all(const char *data, int size)
{
    while (size > 0) {
        int n = send(bridge, data, size, 0);
        if (n <= 0)
            return 0;
        data += n;
        size -= n;
    }
    return 1;
}

static int recv_all(char *data, int size)
{
    while (size > 0) {
        int n = recv(bridge, data, size, 0);
        if (n <= 0)
            return 0;
        data += n;
        size -= n;
    }
    return 1;
}

static int send_utf8(const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *utf8 = malloc(size > 0 ? size : 1);
    int ok = utf8 && size > 0 && WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL) > 0
             && send_all(utf8, size); /* size counts the NUL */
    free(utf8);
    return ok;
}

static DWORD WINAPI watch_input(LPVOID unused)
{
    char buffer[512];
    DWORD n;
    (void)unused;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, NULL) && n > 0) {
    }
    shutdown(bridge, SD_SEND);
    return 0;
}

static void write_out(DWORD which, const char *data, DWORD size)
{
    DWORD written;
    HANDLE out = GetStdHandle(which);
    while (size > 0 && WriteFile(out, data, size, &written, NULL) && written > 0) {
        data += written;
        size -= written;
    }
}

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t self[MAX_PATH];
    const char *port = getenv("NUVOLA_UNIX_BRIDGE");
    WSADATA wsa;
    struct sockaddr_in address;
    if (!argv || !port || WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        fprintf(stderr, "unixrun: NUVOLA_UNIX_BRIDGE is not set\n");
        return 127;
    }
    bridge = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)atoi(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bridge == INVALID_SOCKET || connect(bridge, (struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "unixrun: no bridge on port %s\n", port);
        return 127;
    }

    /* The program's name is this file's, less its folder and suffix. */
    GetModuleFileNameW(NULL, self, MAX_PATH);
    wchar_t *name = wcsrchr(self, L'\\') ? wcsrchr(self, L'\\') + 1 : self;
    wchar_t *dot = wcsrchr(name, L'.');
    if (dot)
        *dot = 0;
    int ok = send_utf8(name);
    for (int i = 1; ok && i < argc; ++i)
        ok = send_utf8(argv[i]);
    if (!ok || !send_all("", 1)) {
        fprintf(stderr, "unixrun: the bridge closed the connection\n");
        return 127;
    }
    CreateThread(NULL, 0, watch_input, NULL, 0, NULL);

    for (;;) {
        unsigned char header[5];
        if (!recv_all((char *)header, 5))
            return 127;
        DWORD size = ((DWORD)header[1] << 24) | ((DWORD)header[2] << 16) | ((DWORD)header[3] << 8) | header[4];
        char *data = malloc(size ? size : 1);
        if (!data || !recv_all(data, (int)size))
            return 127;
        if (header[0] == 'x' && size == 4) {
            int code = ((unsigned char)data[0] << 24) | ((unsigned char)data[1] << 16)
                       | ((unsigned char)data[2] << 8) | (unsigned char)data[3];
            return code;
        }
        write_out(header[0] == '2' ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, data, size);
        free(data);
    }
}
