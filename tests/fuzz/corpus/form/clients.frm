[Control]
FormName=Clients;Klienti
Font=9.Arial
NVBrackets=Yes
Round=2
[Repeat]
Split=No
[Declare]
// running count and the debt total
nCount := 0
aTot
[Begin]
// the example opens its own tables when its host has not
IIF(Select('CLIENTS') == 0, DbUseArea(.T., , 'CLIENTS', , .T.), NIL)
{SetPrnTitle('Clients')}
{'Clients', 60, 'Bold', 'B', 'C'}
{'Name', 30, 'Bold', 'BT'}{'City', 15, 'Bold', 'BT'}{'Debt', 15, 'Bold', 'BT', 'R'}
INSERT DATA CLIENTS
nCount := nCount + 1
CALCTOTALS(@aTot, CLIENTS->DEBT)
{TRIM(CLIENTS->NAME), 30}{TRIM(CLIENTS->CITY), 15}{CLIENTS->DEBT, 15, , , 'R'}
END
{'Clients: ' + LTRIM(STR(nCount)), 45, , 'T'}{aTot[1], 15, 'Bold', 'T', 'R'}
[End]
