/*
 * Supplies test data as two T-SQL scripts held in string constants; nothing runs until a test
 * passes them to a database. The schema script has to run first, since the row script inserts into
 * its tables, and each is meant for one run on an empty database: a second schema run would meet
 * existing tables, and a second row run would add every row again under new keys. The rows refer
 * to each other by literal key numbers, so the two scripts must be changed together. Being inline
 * constants, they can be included from several test sources without clashing definitions.
 */
#pragma once
// A small slice of the ERP schema, in T-SQL, with a few rows: enough for every statement shape.
namespace tovrel::tsql::testing {

// Every table has an IDENTITY(1,1) primary key and none declares a foreign key, so columns such as
// IdProd or IdPess are plain numbers that the database does not check. Link columns with a default
// of 0 or -1 use a value no identity reaches, as keys start at 1. Types differ between tables on
// purpose of comparison: Projeto is text in Projetos but int in Reservas, so joining on it needs a
// conversion, and 'X9' has none. Names with blanks, such as [Peso Líquido], must stay in brackets.
// GO stands alone on its line to end each batch.
inline constexpr const char* erp_schema = R"(
CREATE TABLE [dbo].[Bancos] ([IdBanco] int IDENTITY(1,1) NOT NULL PRIMARY KEY, [Banco] nvarchar(10) NULL,
    [NomeBanco] nvarchar(60) NULL, [multa_dia] float NULL, [Ativa] bit NOT NULL DEFAULT ((1)))
GO
CREATE TABLE Setores (IdSetor int IDENTITY(1,1) PRIMARY KEY, Setor nvarchar(50) NULL)
GO
CREATE TABLE PessoaFJ (IdPess int IDENTITY(1,1) PRIMARY KEY, CNPJ nvarchar(20) NULL, MARCA nvarchar(60) NULL,
    InscricaoM nvarchar(20) NULL, Razao nvarchar(100) NULL, Endereco nvarchar(100) NULL, BAIRRO nvarchar(50) NULL,
    CIDADE nvarchar(50) NULL, CEP nvarchar(9) NULL, ESTADO nvarchar(2) NULL, TRONCO nvarchar(20) NULL,
    Ok_Vend bit NOT NULL DEFAULT 0, Filial int NULL, Ativa bit NOT NULL DEFAULT 1)
GO
CREATE TABLE Produtos (IdProd int IDENTITY(1,1) PRIMARY KEY, Produto nvarchar(60) NULL, Desenho nvarchar(60) NULL,
    Descr nvarchar(200) NULL, Und nvarchar(6) NULL, DATACAD datetime NULL, RespCAD nvarchar(60) NULL,
    [Peso Líquido] float NULL, Estoque float NOT NULL DEFAULT 0, HFase int NULL, IdMain int NOT NULL DEFAULT 0,
    [Gestão] nvarchar(20) NULL)
GO
CREATE TABLE Usuarios (IdUser int IDENTITY(1,1) PRIMARY KEY, Registro nvarchar(10) NULL, Nome nvarchar(60) NULL,
    pwrd nvarchar(100) NULL, Senha nvarchar(50) NULL)
GO
CREATE TABLE [Peças] ([IdPeça] int IDENTITY(1,1) NOT NULL, IdConjunto int NULL, IdPess int NULL, TLiberou int NULL,
    PesoLQ float NULL, DescrNF nvarchar(255) NULL, OperaPC nvarchar(60) NULL, DataNasc datetime NULL,
    PadraoD bit NOT NULL DEFAULT 0, FaseP int NULL, [Preço] money NULL, [IdPeca] AS ([IdPeça]),
    CONSTRAINT [PK_Peças] PRIMARY KEY CLUSTERED ([IdPeça] ASC))
GO
CREATE TABLE Kardex (IdKdx int IDENTITY(1,1) PRIMARY KEY, IdProd int NULL, IdResk int NULL, NO_CC int NULL,
    [NºLote] int NULL, Flag_Mov int NULL, Fornecedor nvarchar(100) NULL, Documento nvarchar(200) NULL,
    Data datetime NULL, DATE_LCTO datetime NULL, Qtd float NULL, Saldo float NULL, Unidade nvarchar(6) NULL,
    [Preço] money NULL, PMPk money NULL, ICMk money NULL, [Preço Médio] money NULL, Project int NULL,
    Operador nvarchar(60) NULL, IdRec int NULL, IdNFK int NULL)
GO
CREATE TABLE Kardex_SubLote (IdKSL int IDENTITY(1,1) PRIMARY KEY, IdRec int NULL, Qtd_CSM float NULL,
    Qtd_Saldo float NULL, IdKLC int NOT NULL DEFAULT -1, Usuario_LC nvarchar(60) NULL, DataIMP_CSM datetime NULL)
GO
CREATE TABLE Kardex_Local (IdKLC int IDENTITY(1,1) PRIMARY KEY, LocalCode nvarchar(20) NULL, xAlmox int NOT NULL DEFAULT 0)
GO
CREATE TABLE NFs (IdNF int IDENTITY(1,1) PRIMARY KEY, NF int NULL)
GO
CREATE TABLE Reservas (IdRes int IDENTITY(1,1) PRIMARY KEY, IdMat int NULL, IdPai int NULL, IdPRJ int NULL,
    Projeto int NULL, Requisitou float NULL, Reserva float NULL, Consumo float NULL)
GO
CREATE TABLE Projetos (IdPRJ int IDENTITY(1,1) PRIMARY KEY, Projeto nvarchar(20) NULL)
GO
CREATE TABLE OFs_New (IdOF int IDENTITY(1,1) PRIMARY KEY, IdProd int NULL, IdPRJ int NULL)
GO
CREATE TABLE ItensNF_UDs (IdUD int IDENTITY(1,1) PRIMARY KEY, IdProd int NULL, IdUdV int NOT NULL DEFAULT 0,
    [IdPeça] int NULL, QtdeUD float NULL, DataMvto datetime NULL, DataLcto datetime NULL, Cod128 nvarchar(40) NULL,
    OperadorUD nvarchar(60) NULL, IdKLCud int NOT NULL DEFAULT 0, Kanban int NULL, LoteOF nvarchar(20) NULL,
    IdOF int NOT NULL DEFAULT 0)
GO
CREATE TABLE ItensNF_Volumes (IdUdV int IDENTITY(1,1) PRIMARY KEY, IdUser int NULL, IdPess int NULL,
    DataMvto datetime NULL, OperadorUD nvarchar(60) NULL, QtdeUD int NULL, QtdeSaldo int NULL)
GO
CREATE TABLE [Inventário] (IdInv int IDENTITY(1,1) PRIMARY KEY, IdProd int NULL, IdDI int NULL, IdUD int NULL,
    IdKSL int NULL, Qtd float NULL, Fase nvarchar(20) NULL, Lote nvarchar(20) NULL, IdLote int NULL, Pagina int NULL,
    CIMat money NULL, CIProc money NULL, [InvPreço] money NULL, [NºOperação] int NULL, RespI nvarchar(60) NULL,
    DataI datetime NULL)
GO
CREATE TABLE DataInv (IdDI int IDENTITY(1,1) PRIMARY KEY, DataInv datetime NULL, Consolida bit NOT NULL DEFAULT 0,
    Num_livro int NULL)
GO
CREATE TABLE Regua (IdRegua int IDENTITY(1,1) PRIMARY KEY, IdProd int NOT NULL DEFAULT 0, TxT2 nvarchar(20) NULL)
GO
CREATE TABLE CategFISC (IdCatFISC int IDENTITY(1,1) PRIMARY KEY, CodeCF nvarchar(10) NULL, CategoriaF nvarchar(60) NULL)
GO
CREATE TABLE Recursos (CodeR int IDENTITY(1,1) PRIMARY KEY, Recurso nvarchar(60) NULL, TipoRec int NULL, Local nvarchar(30) NULL)
GO
CREATE TABLE CEPs (idcep int IDENTITY(1,1) PRIMARY KEY, cep nvarchar(9) NULL, log_nome nvarchar(100) NULL)
GO
CREATE TABLE NatFiscal (IdNatF int IDENTITY(1,1) PRIMARY KEY, CodNatF int NULL, Finalidade nvarchar(100) NULL)
GO
)";

// Keys are never written out; they follow from the order of the rows, so new rows belong at the
// end of their table's list. For example, the first Kardex row has IdRec 10 and IdNFK 1: it finds
// the Kardex_SubLote row with IdRec 10, whose IdKLC 1 is 'A1', and NF 4711. The Reservas row has
// IdPRJ 2, which is 'X9', yet Projeto 1234, which is project 1, so the two joins give different
// answers. The third ItensNF_UDs row has IdUdV 0 and matches no volume. [Inventário] gets no rows
// and starts empty.
inline constexpr const char* erp_rows = R"(
INSERT INTO Bancos (Banco, NomeBanco, multa_dia, Ativa) VALUES ('001', N'Banco do Brasil', 0.5, 1), ('237', 'Bradesco', 1, 0), ('341', N'Itaú', NULL, 1);
INSERT INTO Setores (Setor) VALUES ('Usinagem'), ('almoxarifado'), ('Édição');
INSERT INTO PessoaFJ (CNPJ, MARCA, Razao, Ok_Vend, Filial, Ativa) VALUES ('1', 'Zeta', 'Zeta Ltda', 1, 1, 1), ('2', 'Alfa', 'Alfa SA', 1, 0, 0), ('3', N'Ômega', 'Omega', 0, 1, 0);
INSERT INTO Produtos (Produto, Descr, Und, [Peso Líquido], Estoque, HFase, IdMain, [Gestão]) VALUES
    ('P-100', 'Eixo', 'PC', 2.5, 100, 3, 2, 'A'), ('P-200', 'Bucha', 'PC', 0, 50, 1, 1, 'B'), ('P-300', 'Chapa', 'KG', NULL, 10, NULL, 0, 'C');
INSERT INTO Usuarios (Registro, Nome) VALUES ('R01', 'Ana'), ('R02', N'José');
INSERT INTO Peças (IdConjunto, TLiberou, PadraoD, FaseP, Preço) VALUES (1, 5, 1, 0, 10), (1, 5, 0, 2, 12), (2, 5, 0, 0, 7);
INSERT INTO Kardex_Local (LocalCode, xAlmox) VALUES ('A1', 0), ('Q1', 9);
INSERT INTO NFs (NF) VALUES (4711), (0);
INSERT INTO Kardex (IdProd, [NºLote], Qtd, Saldo, IdRec, IdNFK) VALUES (1, 77, 40, 140, 10, 1), (2, 78, 5, 55, 11, 2);
INSERT INTO Kardex_SubLote (IdRec, Qtd_CSM, Qtd_Saldo, IdKLC) VALUES (10, 40, 40, 1), (11, 5, 5, 2);
INSERT INTO Projetos (Projeto) VALUES ('1234'), ('X9');
INSERT INTO OFs_New (IdProd, IdPRJ) VALUES (1, 1), (2, 2);
INSERT INTO Reservas (IdMat, IdPai, IdPRJ, Projeto, Requisitou, Reserva, Consumo) VALUES (1, 2, 2, 1234, 0, 0, 30);
INSERT INTO ItensNF_Volumes (IdUser, IdPess, QtdeUD, QtdeSaldo) VALUES (1, 1, 0, 0);
INSERT INTO ItensNF_UDs (IdProd, IdUdV, [IdPeça], QtdeUD, IdKLCud, LoteOF) VALUES
    (1, 1, 1, 4, 1, '1234'), (1, 1, 1, 6, 1, '12a4'), (2, 0, 3, 1, 2, 'X9');
INSERT INTO Regua (IdProd) VALUES (0), (0), (0), (0);
INSERT INTO DataInv (DataInv, Num_livro) VALUES ('2024-01-01', 1), ('2024-02-01 08:30', 2);
INSERT INTO CategFISC (CodeCF, CategoriaF) VALUES ('01', 'Insumo'), ('02', 'Acabado');
INSERT INTO Recursos (Recurso, TipoRec, Local) VALUES ('Torno', 0, 'L1'), ('Fresa', 2, 'L2'), ('Solda', 7, NULL);
INSERT INTO CEPs (cep, log_nome) VALUES ('01310-100', 'Paulista'), ('01311-000', N'Consolação'), ('20000-000', 'Rio');
INSERT INTO NatFiscal (CodNatF, Finalidade) VALUES (5101, 'Venda'), (1102, 'Compra');
)";

}  // namespace tovrel::tsql::testing
