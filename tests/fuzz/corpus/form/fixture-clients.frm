[Control]
Font=9.Arial
AutoWidth=Yes
[Repeat]
Split=No
[Declare]
nCount := 0
[Begin]
{'Clients', , 'Bold', 'B', 'C'}
// list of clients;
INSERT DATA CLIENTS
   nCount := nCount +;
      1
{CLIENTS->NAME, 40}{CLIENTS->DEBT, 12, , , 'R'}
END
{"Total for all
  clients", 20}
{'Total: ' + LTRIM(STR(nCount))}
[End]
