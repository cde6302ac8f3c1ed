"""The words the stress tests' boards are made of: the listed names, and
words of mail that only come near them."""

NAMES = [b"Bob Dunce", b"Robert Dunce", b"Alice Smith"]
WORDS = (b"hello modem cable board sysop echo net node point mail area "
         b"reply quote origin tear line seen-by path kludge message bob "
         b"robert alice smit dunc").split()  # near misses only
