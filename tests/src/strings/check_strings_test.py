#!/usr/bin/env python3
"""scripts/check-strings rejects faulty tables: run over a small tree, each fault must be named."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'check-strings')


def write(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('utf-8'))


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, data in files.items():
            write(root, rel, data)
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return p.returncode, p.stdout


GOOD = {
    'resources/strings/app-keys.txt': 'IDS_A_STR\nIDS_NAME_STR $FILE_NAME$\nIDS_ONE_STR %@\n',
    'resources/strings/viewer-keys.txt': 'IDS_V_STR\n',
    'resources/app/en.lproj/Localizable.strings':
        '/* c */ "IDS_A_STR" = "A 100%";\n"IDS_NAME_STR" = "Open $FILE_NAME$";\n"IDS_ONE_STR" = "Sending %@ (100%%)";\n',
    'resources/app/RODEduravResources.bundle/en.lproj/Localizable.strings': '"IDS_V_STR" = "V";\n',
    'src/Use.cpp': 'auto s = QorString::IDS_A_STR(); auto t = PVGetLocalizedString("IDS_V_STR");\n',
}

CASES = [
    ('second specifier in a localization', {'resources/app/xx.lproj/Localizable.strings': '"IDS_ONE_STR" = "%@ %@";\n'},
     'IDS_ONE_STR carries %@ %@'),
    ('%n in a localization', {'resources/app/xx.lproj/Localizable.strings': '"IDS_ONE_STR" = "%n%@";\n'}, 'IDS_ONE_STR carries'),
    ('token missing', {'resources/app/xx.lproj/Localizable.strings': '"IDS_NAME_STR" = "Ouvrir";\n'}, 'IDS_NAME_STR carries none'),
    ('unlisted key', {'resources/app/xx.lproj/Localizable.strings': '"IDS_EXTRA" = "x";\n'}, 'IDS_EXTRA is not in the app key list'),
    ('empty English text', {'resources/app/en.lproj/Localizable.strings':
                            '"IDS_A_STR" = "";\n"IDS_NAME_STR" = "$FILE_NAME$";\n"IDS_ONE_STR" = "%@";\n'}, 'IDS_A_STR has no English text'),
    ('text that is a key', {'resources/app/RODEduravResources.bundle/en.lproj/Localizable.strings': '"IDS_V_STR" = "IDS_V_STR";\n'},
     'starts with "IDS_"'),
    ('not UTF-8', {'resources/app/xx.lproj/Localizable.strings': b'"IDS_A_STR" = "\xff";\n'}, 'not UTF-8'),
    ('does not parse', {'resources/app/xx.lproj/Localizable.strings': '"IDS_A_STR" = "x"\n'}, 'does not parse'),
    ('unlisted key read by the sources', {'src/Other.cpp': 'PVString::IDS_NOT_LISTED();'}, 'reads IDS_NOT_LISTED'),
]


def main():
    failures = 0
    code, out = run(GOOD)
    if code != 0:
        print(f'the good tree fails:\n{out}')
        failures += 1
    for name, change, expect in CASES:
        code, out = run({**GOOD, **change})
        if code == 0 or expect not in out:
            print(f'{name}: expected a fault naming {expect!r}, got exit {code}:\n{out}')
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
