#!/usr/bin/env python3
"""The installed Windows program, end to end under wine, as a user has it.

Installs Nuvola silently into a fresh wine prefix, writes the user's settings
in that prefix's local application-data folder (the local folder typed the
Windows way, Z:\\...\\site), and runs the installed nuvola.exe /auto as a
scheduler would: against the test server (exit 0, the tree on the server byte
for byte, Nuvola.log, a second run that sends nothing, a wrong password that
exits 2), beside an open window (which makes the run), and over FTPS against
vsftpd, which requires every data connection to resume the control
connection's TLS session. Last, uninstalls silently and checks that the user's files stay.

Usage: installedrun.py INSTALLER WORKDIR. Prints one line per check and
"N passed, N failed" last; exits non-zero on any failure. Needs DISPLAY (an
X server: wine's window driver wants one) and root for vsftpd.
"""
import os
import pwd
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, '..', 'support')
PROGRAM = r'C:\Program Files\Nuvola\nuvola.exe'
UNINSTALL_KEY = r'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nuvola'

results = {'passed': 0, 'failed': 0}


def check(ok, what, detail=''):
    results['passed' if ok else 'failed'] += 1
    print('%s: %s%s' % ('PASS' if ok else 'FAIL', what, ('\n    ' + detail.replace('\n', '\n    ')) if detail and not ok else ''))
    return ok


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


class Wine:
    def __init__(self, prefix):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=')
        self.prefix = prefix
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(['wineboot', '-i'], env=self.env, capture_output=True)
        self.wait()

    def run(self, *args, timeout=180, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        return subprocess.run(['wine'] + list(args), env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)

    def start(self, *args, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        return subprocess.Popen(['wine'] + list(args), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def wait(self):
        subprocess.run(['wineserver', '-w'], env=self.env)

    def drive_c(self, *parts):
        return os.path.join(self.prefix, 'drive_c', *parts)

    def user_folder(self, *parts):
        users = self.drive_c('users')
        name = next(u for u in sorted(os.listdir(users)) if u != 'Public')
        return os.path.join(users, name, *parts)

    def temp_folder(self):
        """The Linux path of the prefix's %TEMP%."""
        temp = self.run('cmd', '/c', 'echo %TEMP%', timeout=60).stdout.decode().strip()
        return subprocess.run(['winepath', '-u', temp], env=self.env, capture_output=True).stdout.decode().strip()

    def reg_query(self, key):
        return self.run('reg', 'query', key, '/reg:64', timeout=60)


def make_site(root):
    """A station's site: pages, images and a data file in nested folders, a
    name with accents, a folder to skip and a listed file to keep back."""
    files = {
        'index.htm': b'<html><body>Accueil\n</body></html>\n',
        'meteo.htm': b'<html><body>Relev\xc3\xa9s\n</body></html>\n',
        'donn\u00e9es.txt': 'Temp\u00e9rature;Humidit\u00e9\n12.5;80\n'.encode('utf-8'),
        'images/radar.png': os.urandom(70000),
        'images/courbes/pluie.png': os.urandom(30000),
        'images/secret.png': os.urandom(1000),
        'brouillons/essai.htm': b'pas encore\n',
    }
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    # Written a minute ago, as a station would have: times are compared to
    # the second, and a run records the second before it started.
    past = time.time() - 60
    for rel in files:
        os.utime(os.path.join(root, rel), (past, past))
    return {rel: data for rel, data in files.items()
            if not rel.startswith('brouillons/') and rel != 'images/secret.png'}


def tree(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, root).replace(os.sep, '/')] = f.read()
    return found


def write_settings(path, port, password, site, server_folder, ftps=False, fingerprint=''):
    # The local folder as the window stores what a Windows user types: its
    # backslashes doubled, as the settings file format wants.
    typed = windows_path(site).replace('\\', '\\\\')
    lines = ['[Config]', 'MiniChck=1', 'ExcAnPrec=0', 'FTPS=%d' % (1 if ftps else 0), 'Serveur=127.0.0.1',
             'Port=%d' % port, 'Utilisateur=station', 'Pass=%s' % password, 'DosServeur=%s' % server_folder,
             'DosLocal=%s' % typed, 'ascii="txt;html;php;htm;"', 'binaire="gif;jpg;png;"',
             'DosExclu="brouillons;"', 'Date=0']
    if fingerprint:
        lines.append('FTPSEmpreinte=%s' % fingerprint)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline='\r\n') as f:
        f.write('\n'.join(lines) + '\n')


def start_test_server(work, served):
    log = os.path.join(work, 'commands.log')
    server = subprocess.Popen(['/usr/bin/python3', os.path.join(SUPPORT, 'ftpserver.py'), '--root', served,
                               '--user', 'station', '--password', 'demo', '--host', '127.0.0.1',
                               '--port', '0', '--log', log], stdout=subprocess.PIPE, stdin=subprocess.PIPE)
    word, port = server.stdout.readline().split()
    assert word == b'PORT', word
    return server, int(port), log


def stors(log):
    with open(log, encoding='utf-8', errors='replace') as f:
        return [line for line in f if 'STOR ' in line]


def last_run(log_path):
    with open(log_path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    return text[text.rfind('=== '):]


def anonymous_account():
    for name in ('ftp', 'nobody'):
        try:
            return pwd.getpwnam(name)
        except KeyError:
            pass
    return None


def start_vsftpd(work, cert, key):
    """vsftpd with its TLS defaults written out, require_ssl_reuse among them."""
    account = anonymous_account()
    root = os.path.join(work, 'vsftpd-root')
    empty = os.path.join(work, 'vsftpd-empty')
    os.makedirs(os.path.join(root, 'upload'), exist_ok=True)
    os.makedirs(empty, exist_ok=True)
    os.chmod(root, 0o755)
    os.chown(os.path.join(root, 'upload'), account.pw_uid, account.pw_gid)
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        port = probe.getsockname()[1]
    config = os.path.join(work, 'vsftpd.conf')
    passive = 40000 + os.getpid() % 15000
    with open(config, 'w') as f:
        f.write('\n'.join([
            'listen=YES', 'listen_ipv6=NO', 'listen_address=127.0.0.1', 'listen_port=%d' % port,
            'background=NO', 'anonymous_enable=YES', 'local_enable=NO', 'write_enable=YES',
            'anon_upload_enable=YES', 'anon_mkdir_write_enable=YES', 'anon_other_write_enable=YES',
            'anon_world_readable_only=NO', 'anon_umask=022', 'ascii_upload_enable=YES', 'anon_root=' + root, 'no_anon_password=YES',
            'ftp_username=' + account.pw_name, 'secure_chroot_dir=' + empty, 'seccomp_sandbox=NO',
            'isolate=NO', 'isolate_network=NO', 'pasv_enable=YES', 'pasv_address=127.0.0.1',
            'pasv_min_port=%d' % passive, 'pasv_max_port=%d' % (passive + 99), 'connect_from_port_20=NO',
            'delay_failed_login=0', 'delay_successful_login=0', 'syslog_enable=NO',
            'ssl_enable=YES', 'rsa_cert_file=' + cert, 'rsa_private_key_file=' + key, 'allow_anon_ssl=YES',
            'force_anon_logins_ssl=YES', 'force_anon_data_ssl=YES', 'require_ssl_reuse=YES',
            'ssl_sslv2=NO', 'ssl_sslv3=NO', 'ssl_tlsv1=YES', 'ssl_ciphers=HIGH']) + '\n')
    vsftpd = shutil.which('vsftpd', path='/usr/sbin:/sbin:/usr/local/sbin:' + os.environ.get('PATH', ''))
    server = subprocess.Popen([vsftpd, config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=1) as s:
                if s.recv(100).startswith(b'220'):
                    break
        except OSError:
            time.sleep(0.1)
    return server, port, os.path.join(root, 'upload')


def main():
    installer, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wine = Wine(os.path.join(work, 'prefix'))

    began = time.time()
    result = wine.run(windows_path(installer), '/S')
    wine.wait()
    check(result.returncode == 0, 'the installer /S exits 0 (%.1f s)' % (time.time() - began))
    installed = wine.drive_c('Program Files', 'Nuvola')
    for name in ('nuvola.exe', 'uninstall.exe', 'Qt6Core.dll', 'libssl-3-x64.dll', 'platforms/qwindows.dll',
                 'tls/qopensslbackend.dll', 'libstdc++-6.dll'):
        check(os.path.isfile(os.path.join(installed, name)), 'installed: ' + name)
    shortcut = wine.drive_c('ProgramData', 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Nuvola.lnk')
    check(os.path.isfile(shortcut), 'a Start-menu shortcut')
    check(b'uninstall.exe' in wine.reg_query(UNINSTALL_KEY).stdout, "registered in Windows' list of programs")
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(installed) for f in fs)
    print('  installed size: %.1f MB' % (size / 1e6))

    site = os.path.join(work, 'site')
    expected = make_site(site)
    local = wine.user_folder('AppData', 'Local')
    settings = os.path.join(local, 'Nuvola.ini')
    nuvola_log = os.path.join(local, 'Nuvola.log')
    # Kept back with a Windows path, in another case: the rules read '\' and
    # ignore case on Windows.
    with open(os.path.join(local, 'ExcludedFiles.dat'), 'w', encoding='utf-8') as f:
        f.write('\\Images\\SECRET.png\n')

    served = os.path.join(work, 'served')
    os.makedirs(os.path.join(served, 'www'))
    server, port, commands = start_test_server(work, served)
    try:
        write_settings(settings, port, 'demo', site, 'www')
        first = wine.run(PROGRAM, '/auto')
        check(first.returncode == 0, 'first /auto exits 0', first.stderr.decode('utf-8', 'replace'))
        received = tree(os.path.join(served, 'www'))
        check(received == expected, 'the tree on the server, byte for byte',
              'missing or different: %s; extra: %s' % (sorted(k for k in expected if received.get(k) != expected[k]),
                                                      sorted(set(received) - set(expected))))
        check(os.path.isfile(nuvola_log), 'Nuvola.log in the local application-data folder')
        run_log = last_run(nuvola_log) if os.path.isfile(nuvola_log) else ''
        check('images/radar.png...Envoy' in run_log and '(code de sortie 0)' in run_log,
              "Nuvola.log holds the run's uploads and its exit code", run_log)

        time.sleep(1.1)
        open(commands, 'w').close()
        second = wine.run(PROGRAM, '/auto')
        check(second.returncode == 0 and not stors(commands), 'a second /auto sends nothing',
              'exit %d, %s' % (second.returncode, stors(commands)))

        write_settings(settings, port, 'wrong', site, 'www')
        wrong = wine.run(PROGRAM, '/auto')
        check(wrong.returncode == 2 and wrong.stderr.strip() != b'',
              'a wrong password exits 2 and prints the log', 'exit %d' % wrong.returncode)
        write_settings(settings, port, 'demo', site, 'www')

        lock_folder = wine.temp_folder()
        window = wine.start(PROGRAM)
        for _ in range(300):
            if os.path.isdir(lock_folder) and any(n.startswith('nuvola-') and n.endswith('.lock')
                                                  for n in os.listdir(lock_folder)):
                break
            time.sleep(0.1)
        # The window takes its lock before it listens: a start in between
        # finds nobody to ask and ends with code 1, as a scheduler's would.
        for _ in range(20):
            beside = wine.run(PROGRAM, '/auto')
            if beside.returncode != 1:
                break
            time.sleep(1)
        check(beside.returncode == 0 and 'Demand\u00e9 par un lancement planifi\u00e9' in last_run(nuvola_log),
              '/auto beside an open window (marked by the lock file in %TEMP%) has the window send, '
              'and exits 0', 'exit %d\n%s' % (beside.returncode, last_run(nuvola_log)))
        wine.run('taskkill', '/f', '/im', 'nuvola.exe', timeout=60)
        window.wait(timeout=60)
    finally:
        server.terminate()
        server.wait()

    account = anonymous_account()
    if os.geteuid() == 0 and account and shutil.which('vsftpd', path='/usr/sbin:/sbin:/usr/local/sbin'):
        certs = os.path.join(work, 'certs')
        os.makedirs(certs)
        subprocess.run(['/usr/bin/python3', os.path.join(SUPPORT, 'makecerts.py'), certs], check=True)
        fingerprints = dict(line.split() for line in open(os.path.join(certs, 'fingerprints.txt')))
        vsftpd, vport, upload = start_vsftpd(work, os.path.join(certs, 'selfsigned.pem'),
                                             os.path.join(certs, 'selfsigned.key'))
        try:
            # vsftpd's anonymous account: any password, the user name is "ftp".
            write_settings(settings, vport, 'x', site, 'upload', ftps=True)
            with open(settings, encoding='utf-8') as f:
                text = f.read().replace('Utilisateur=station', 'Utilisateur=ftp')
            with open(settings, 'w', encoding='utf-8') as f:
                f.write(text)
            untrusted = wine.run(PROGRAM, '/auto')
            check(untrusted.returncode == 2 and fingerprints['selfsigned'].encode() in untrusted.stderr,
                  'FTPS: an untrusted certificate exits 2 and prints its fingerprint',
                  untrusted.stderr.decode('utf-8', 'replace'))
            with open(settings, 'a', encoding='utf-8') as f:
                f.write('FTPSEmpreinte=%s\n' % fingerprints['selfsigned'])
            trusted = wine.run(PROGRAM, '/auto')
            received = tree(upload)
            check(trusted.returncode == 0 and received == expected,
                  'FTPS: the trusted certificate sends the tree, byte for byte, to a server that requires '
                  'TLS session reuse', 'exit %d, differing: %s\n%s' % (
                      trusted.returncode, sorted(k for k in set(expected) | set(received)
                                                 if received.get(k) != expected.get(k)),
                      trusted.stderr.decode('utf-8', 'replace')))
        finally:
            vsftpd.terminate()
            vsftpd.wait()
    else:
        print('SKIP: FTPS against vsftpd (needs root, vsftpd and an "ftp" or "nobody" account)')

    # The uninstaller copies itself elsewhere and returns at once: wait for it.
    wine.run(os.path.join(PROGRAM.rsplit('\\', 1)[0], 'uninstall.exe'), '/S')
    wine.wait()
    for _ in range(300):
        if not os.path.exists(os.path.join(installed, 'nuvola.exe')):
            break
        time.sleep(0.1)
    check(not os.path.exists(installed), 'the uninstaller removes the program')
    check(not os.path.exists(shortcut), 'the uninstaller removes the shortcut')
    check(wine.reg_query(UNINSTALL_KEY).returncode != 0, "the uninstaller removes the program's entry")
    check(all(os.path.isfile(os.path.join(local, n)) for n in ('Nuvola.ini', 'ExcludedFiles.dat', 'Nuvola.log')),
          "uninstalling leaves the user's Nuvola.ini, ExcludedFiles.dat and Nuvola.log")

    print('%d passed, %d failed' % (results['passed'], results['failed']))
    return 1 if results['failed'] else 0


if __name__ == '__main__':
    sys.exit(main())
