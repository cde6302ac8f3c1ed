Gumbits
Bert Grumble
Vera Spamwell
Flame Warrior
Areas
areas/General\
areas/Netmail/
areas/Empty/
